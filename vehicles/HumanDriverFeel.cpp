// The player's car as felt through the steering device's force-feedback effects and as heard: the
// engine, drive train, gear changes, crashes, scrapes, skids, surfaces, horn and backfires.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/car/TCar.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/input/TForceEffect.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/CarControls.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// Effect parameters go out at most this often unless a change forces them.
constexpr float kResendInterval = 0.5f;
constexpr int32_t kDamperStrength = 4000;
// The friction formula starts above its cap: with a road gain of 1, a car at rest gets 7000 cut to
// 6000, so the value stays flat until speed times m_FrictionSpeedScale passes 1000 and reaches
// zero at 7000.
constexpr float kFrictionAtRest = 7000.0f;
constexpr float kFrictionMax = 6000.0f;
// About 10/11. UpdateForceFeedback adds a tenth of each new jolt before multiplying by this, so a
// lasting jolt settles at its own value, and a finished one halves in about seven steps.
constexpr float kJoltKeep = 0.9090909f;

// Sound message words: the message in the low 4 bits, play flags above.
constexpr uint32_t kPlay = 1;
constexpr uint32_t kPlayRecorded = 129;
// Split by the low 4 bits: 38 is 32 + 6 and 134 is 128 + 6, both message 6 (stop) with different
// flags, while 129 is 128 + 1, message 1 (play). The 385 and 390 below are messages 1 and 6 with
// 256 + 128 on top.
constexpr uint32_t kStopFading = 38;
constexpr uint32_t kStopRecorded = 134;
constexpr uint32_t kMove3D = 13;
constexpr uint32_t kPlay3DFollowing = 385;
constexpr uint32_t kStop3DFollowing = 390;

// The car's voice handles, by use.
enum : int32_t
{
    // These index the car's m_Voices. The network driver uses indices 0 and 1 of the same array
    // for the engine and the drive train, so the first two must keep their places.
    VOICE_ENGINE,
    VOICE_DRIVE_TRAIN,
    VOICE_ONE_SHOT,
    VOICE_HORN,
    VOICE_SCRAPE,
    VOICE_BUMP,
    VOICE_CRASH,
    VOICE_BIG_CRASH,
    VOICE_SURFACE,
    VOICE_SKID,
};
// Keeps this list below the index reserved for the fire voice; a voice added past it would share
// that slot.
static_assert(VOICE_SKID < CAR_VOICE_FIRE);

// Indexes both kSampleNames and SoundState::samples, so the order here must match the names below.
// A name left out of the table would leave a null pointer at its end rather than fail to compile.
enum : int32_t
{
    S_BACKFIRE,
    S_GEARCHANGE,
    S_DTRAIN,
    S_BIGCRASH,
    S_CRASH,
    S_SCRAPE,
    S_ROOFSCRAPE,
    S_METALSCRAPE,
    S_SCREECH,
    S_RSTRIP,
    S_PINBALL,
    S_CARWASTED,
    S_HOVER,
    S_SPIKEGRIND,
    S_FART,
    S_COUNT
};
const char* const kSampleNames[S_COUNT] = {"BACKFIRE", "GEARCHANGE", "DTRAIN",  "BIGCRASH", "CRASH",
                                           "SCRAPE",   "ROOFSCRAPE", "METALSCRAPE", "SCREECH", "RSTRIP",
                                           "PINBALL",  "CARWASTED",  "HOVER",   "SPIKEGRIND", "FART"};

// Each timer holds the scaled time since its effect was last sent and is compared with
// kResendInterval. The jolt carries over between steps so that a crash fades out instead of
// lasting one step.
struct FeelState
{
    float springTimer = 0.0f;
    float vibrationTimer = 0.0f;
    float frictionTimer = 0.0f;
    float constantTimer = 0.0f;
    float jolt = 0.0f;
};

struct SoundState
{
    bool looked = false;
    int32_t samples[S_COUNT] = {};
    bool roofScrape = false;
    bool metalScrape = false;
    float smoothedEngine = 0.0f;
    float throttleOn = 0.0f;
    float throttleOff = 0.0f;
    // Seconds left in which lifting off the throttle may still cause a backfire. It is refilled to
    // 0.5 while the throttle has been held for over a second.
    float coolDown = 0.0f;
    // Runs down from 2 s after a gear change. While it is positive the drive train is sent under
    // throttle and muted when coasting.
    float gearTimer = 0.0f;
    int32_t lastGear = 0;
    int32_t wastedVoice = -1;
    // The surface sample of the previous call, kept because m_SurfaceSound no longer names it when
    // the time comes to stop it.
    int32_t previousSurface = -1;
};

FeelState s_Feel;
SoundState s_Sound;

int32_t Round(float v)
{
    return int32_t(std::lround(v));
}

// The count check lets callers ask for wheels 0 and 1 on a car that has fewer.
bool WheelTouches(const TCar& car, int32_t i)
{
    return i < car.m_WheelCount && car.m_pWheels[i].m_bTouching;
}

// A car with no wheels counts as off the ground.
bool OffGround(const TCar& car)
{
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        if (car.m_pWheels[i].m_bTouching)
            return false;
    return true;
}
} // namespace

void HumanDriver::ResetFeelAndSoundState()
{
    s_Feel = FeelState{};
    s_Sound = SoundState{};
}

// Each effect is handled independently and skipped if it is missing or invalid. The usual pattern
// is to compute a value, force a send if the resend timer has run out, and otherwise leave it to
// the effect's Update, whose true result restarts the timer.
void HumanDriver::UpdateForceFeedback(float dt)
{
    CarControls* c = m_pControls;
    TRigidBody* body = m_Car.m_pBody;
    if (!c || !c->m_bForceFeedback || !c->m_bEffectsCreated || !body)
        return;
    const TCar& car = m_Car;
    const float step = dt * c->m_FFTimeScale;
    const float speed = body->m_velocity.Length();
    const bool offGround = OffGround(car);
    const bool frontTouches = WheelTouches(car, 0) || WheelTouches(car, 1);
    // Shared by the spring, friction and aligning forces. Vibration and impacts use their own
    // gains with the master gain, so they can be tuned apart from the road feel.
    const float road = c->m_FFRoadGain * c->m_FFMasterGain;

    if (c->m_pDamper && c->m_pDamper->IsValid())
        c->m_pDamper->Update(kDamperStrength, false);

    if (c->m_pSpring && c->m_pSpring->IsValid())
    {
        // Taking the interval off instead of zeroing the timer carries the remainder over, which
        // keeps the average send rate at one per interval.
        if (s_Feel.springTimer > kResendInterval)
        {
            Vec3 forward;
            body->m_pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
            const float along = std::fabs(DotProduct(body->m_velocity, forward));
            // Centring grows with speed along the car's own axis, the same forwards and in
            // reverse. The added 1 leaves some centring at rest, and off the ground the wheel goes
            // slack.
            c->m_pSpring->Update(offGround ? 0 : Round((along + 1.0f) * c->m_SpringScale * road));
            s_Feel.springTimer -= kResendInterval;
        }
        s_Feel.springTimer += step;
    }

    if (c->m_pVibration && c->m_pVibration->IsValid())
    {
        int32_t magnitude = 0, period = 0;
        bool changed = false;
        if (!offGround && car.m_WheelCount > 0)
        {
            float sum = 0.0f;
            for (int32_t i = 0; i < car.m_WheelCount; ++i)
            {
                const TSurfaceAttribute* surface = car.m_pWheels[i].m_pSurface;
                const float r = surface ? surface->ffbBumpiness : 0.0f;
                // Any wheel rolling onto a surface of different bumpiness forces a send at once.
                // The stored values are left alone in the air, so landing on a different surface
                // also counts as a change.
                if (m_pWheelSurface && m_pWheelSurface[i] != r)
                {
                    changed = true;
                    m_pWheelSurface[i] = r;
                }
                sum += r;
            }
            const float mean = sum / float(car.m_WheelCount);
            // The period shrinks as speed rises: going from 10 to 20 about halves it. The 0.1
            // prevents a division by zero at rest, and the 3 in the magnitude keeps some rumble at
            // low speed.
            period = Round(mean * c->m_VibrationPeriodScale / (speed + 0.1f));
            magnitude = Round(mean * (speed + 3.0f) * c->m_VibrationMagnitudeScale * c->m_FFVibrationGain *
                              c->m_FFMasterGain);
        }
        if (s_Feel.vibrationTimer > kResendInterval || changed)
        {
            c->m_pVibration->Update(magnitude, period, true);
            s_Feel.vibrationTimer = 0.0f;
        }
        else if (c->m_pVibration->Update(magnitude, period, false))
            s_Feel.vibrationTimer = 0.0f;
        s_Feel.vibrationTimer += step;
    }

    if (c->m_pFriction && c->m_pFriction->IsValid())
    {
        float friction = 0.0f;
        // With both front wheels in the air, zero friction is forced out every step, so the wheel
        // frees up without waiting for the timer.
        bool force = true;
        if (frontTouches)
        {
            friction = std::clamp((kFrictionAtRest - speed * c->m_FrictionSpeedScale) * road, 0.0f, kFrictionMax);
            force = s_Feel.frictionTimer > kResendInterval;
        }
        if (c->m_pFriction->Update(Round(friction), force, false))
            s_Feel.frictionTimer = 0.0f;
        s_Feel.frictionTimer += step;
    }

    if (c->m_pConstantForce && c->m_pConstantForce->IsValid())
    {
        float force = 0.0f;
        // Two wheels are required because the slip is measured at the second wheel's mount. The
        // speed and yaw thresholds keep the pull off a car that is nearly still.
        if (frontTouches && car.m_WheelCount >= 2 &&
            (speed > c->m_AligningMinSpeed || std::fabs(body->m_angularVelocity.y) > c->m_AligningMinYawRate))
        {
            // The front wheels' self-aligning pull: the second wheel's sideways slip across the
            // steered first wheel.
            const float a = std::numbers::pi_v<float> * 0.5f + car.m_pWheels[0].m_SteerAngle;
            // The angle is a quarter turn plus the steer angle, so with the wheels straight this
            // is the car's own x axis, and it turns with the wheels as they steer. The point
            // velocity below includes the body's rotation, so a spin is felt as well as a slide.
            Vec3 side;
            body->m_pose.Rotate(&side, Vec3{std::sin(a), 0.0f, std::cos(a)});
            Vec3 point;
            body->m_pose.TransformPoint(&point, car.m_pWheels[1].m_Mount.pos);
            force = DotProduct(body->GetPointVelocity(point), side) * c->m_AligningScale * road;
        }
        float jolt = 0.0f;
        TCarCollisionState hit;
        car.GetCollisionState(&hit);
        // The hit normal is projected on the car's sideways axis: a blow from the side kicks the
        // wheel, with its sign giving the direction, while a square head-on hit adds almost
        // nothing.
        if (hit.m_pSurface && speed > c->m_ImpactMinSpeed)
        {
            Vec3 axis;
            body->m_pose.Rotate(&axis, Vec3{1.0f, 0.0f, 0.0f});
            jolt = DotProduct(hit.m_HitNormal, axis) * c->m_ImpactScale * c->m_FFImpactGain * c->m_FFMasterGain *
                   hit.m_HitImpulse;
        }
        // Runs on steps without a hit too, which is what lets the jolt die away. From zero, a
        // single jolt of 1000 gives about 91 in its first step and 83 in the next.
        s_Feel.jolt = (jolt * 0.1f + s_Feel.jolt) * kJoltKeep;
        force += s_Feel.jolt;
        const bool forceSend = s_Feel.constantTimer > kResendInterval;
        if (c->m_pConstantForce->Update(Round(std::clamp(force, -10000.0f, 10000.0f)), forceSend))
            s_Feel.constantTimer = 0.0f;
        s_Feel.constantTimer += step;
    }
}

// The values are copied here, so a place describes one moment; UpdateSounds builds a new one on
// each call.
CarSoundPlace::CarSoundPlace(const TRigidBody* body)
{
    if (body == nullptr)
        return;
    position[0] = body->m_pose.pos.x;
    position[1] = body->m_pose.pos.y;
    position[2] = body->m_pose.pos.z;
    velocity[0] = body->m_velocity.x;
    velocity[1] = body->m_velocity.y;
    velocity[2] = body->m_velocity.z;
    at = position;
    moving = velocity;
}

// A negative voice handle means nothing is playing. Each send takes the old handle and its result
// is stored back, so later calls can update or stop the same voice. The order matters for
// m_ImpactBits: the scrape block reads them before the crash block clears them.
void HumanDriver::UpdateSounds(float dt, bool engineOnly)
{
    SoundState& S = s_Sound;
    TCar& car = m_Car;
    if (!S.looked)
    {
        for (int32_t i = 0; i < S_COUNT; ++i)
            S.samples[i] = Sound_FindSample(kSampleNames[i]);
        // The gear the car starts in is not a change.
        S.lastGear = car.m_Gear;
        S.looked = true;
    }
    if (car.m_SampleLoop < 0)
        return;
    int32_t* voice = car.m_Voices;
    const int32_t* sample = S.samples;

    const GameOptions* options = g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
    // With the option at 1, or no options, v is 0.6, loud is 1.0 and the one-shot plays at 0.8; at
    // 0 they are 0, 0.4 and 0.2.
    const float v = (options ? options->m_fSoundFxVolume : 1.0f) * 0.6f;
    const float loud = v + 0.4f;

    const TRigidBody* body = car.m_pBody;
    const float speed = body ? body->m_velocity.Length() : 0.0f;
    const CarSoundPlace place(body);
    const float* at = place.at;
    const float* moving = place.moving;

    if (car.m_OneShotSample >= 0)
    {
        voice[VOICE_ONE_SHOT] = SendSoundMsg2D(car.m_OneShotSample, v + 0.2f, kPlay, 0.0f, voice[VOICE_ONE_SHOT]);
        // Consumed here, so a request plays once.
        car.m_OneShotSample = -1;
    }

    // Power-up modes pick the drive-train sound.
    const bool hover = m_bHover != 0;
    // Hover takes precedence when both modes are on.
    const bool badGas = !hover && m_bBadGas != 0;
    const int32_t driveTrain = hover ? sample[S_HOVER] : badGas ? sample[S_FART] : sample[S_DTRAIN];

    if (car.m_Damage.m_bWasted)
    {
        // The wasted bit marks the moment of wasting: the wreck sound starts, the engine and drive
        // train stop, and clearing the bits keeps this from repeating. Later calls just move the
        // wreck sound with the body and return before any other sound.
        if (car.m_ImpactBits & CAR_IMPACT_WASTED)
        {
            S.wastedVoice = SendSoundMsg3D(sample[S_CARWASTED], 1.0f, kPlay, at, moving, 0.0f, -1);
            voice[VOICE_ENGINE] =
                SendSoundMsg3D(car.m_SampleLoop, 1.0f, kStop3DFollowing, at, moving, 0.0f, voice[VOICE_ENGINE]);
            voice[VOICE_DRIVE_TRAIN] =
                SendSoundMsg3D(driveTrain, 1.0f, kStop3DFollowing, at, moving, 0.0f, voice[VOICE_DRIVE_TRAIN]);
            car.m_ImpactBits = 0;
        }
        else if (S.wastedVoice >= 0)
            S.wastedVoice = SendSoundMsg3D(sample[S_CARWASTED], 1.0f, kMove3D, at, moving, 0.0f, S.wastedVoice);
        return;
    }

    const bool upsideDown = m_UpsideDownTime > 0.5f;
    // Sparks count at any speed, but an impact counts as scraping only when the car has been on
    // its roof for over half a second and is still moving.
    if (car.m_bSparksThisFrame || (car.m_ImpactBits != 0 && upsideDown && speed > 1.0f))
    {
        voice[VOICE_SCRAPE] = SendSoundMsg2D(upsideDown ? sample[S_ROOFSCRAPE] : sample[S_METALSCRAPE],
                                             upsideDown ? 1.0f : 0.3f, kPlay, 0.0f, voice[VOICE_SCRAPE]);
        // Remembers which of the two samples holds the shared scrape voice, so that the stop below
        // names the right one. The stop is repeated on each call until the handle comes back
        // negative, and the flags clear only then.
        S.roofScrape = upsideDown;
        S.metalScrape = !upsideDown;
    }
    else if (voice[VOICE_SCRAPE] >= 0)
    {
        const int32_t playing = S.roofScrape ? sample[S_ROOFSCRAPE] : sample[S_METALSCRAPE];
        voice[VOICE_SCRAPE] = SendSoundMsg2D(playing, 1.0f, kStopFading, 0.0f, voice[VOICE_SCRAPE]);
        if (voice[VOICE_SCRAPE] < 0)
            S.roofScrape = S.metalScrape = false;
    }

    // One sound per call, heaviest first. A bouncy body replaces the whole set with the pinball
    // sound, unless its roof is scraping, in which case the normal crash sounds apply.
    if (car.m_ImpactBits != 0)
    {
        const bool roofScraping = S.roofScrape && voice[VOICE_SCRAPE] >= 0;
        if (body && body->m_bBouncy && !roofScraping)
            SendSoundMsg2D(sample[S_PINBALL], 1.0f, kPlay, 0.0f, -1);
        else if (car.m_ImpactBits & CAR_IMPACT_HEAVY)
            voice[VOICE_BIG_CRASH] = SendSoundMsg2D(sample[S_BIGCRASH], 1.0f, kPlay, 0.0f, voice[VOICE_BIG_CRASH]);
        else if (car.m_ImpactBits & CAR_IMPACT_MEDIUM)
            voice[VOICE_CRASH] = SendSoundMsg2D(sample[S_CRASH], 1.0f, kPlay, 0.0f, voice[VOICE_CRASH]);
        else if ((car.m_ImpactBits & CAR_IMPACT_SMALL) && m_UpsideDownTime < 0.5f)
            voice[VOICE_BUMP] = SendSoundMsg2D(sample[S_SCRAPE], 1.0f, kPlay, 0.0f, voice[VOICE_BUMP]);
        car.m_ImpactBits = 0;
    }

    if (car.m_bSpikeGrind)
    {
        voice[VOICE_SURFACE] = SendSoundMsg2D(sample[S_SPIKEGRIND], 1.0f, kPlay, 0.0f, voice[VOICE_SURFACE]);
        // Overrides the surface under the wheels and also records the sample, so that the stop
        // branch can later fade the right one through previousSurface.
        car.m_SurfaceSound = sample[S_SPIKEGRIND];
    }
    else if (car.m_SurfaceSound >= 0)
    {
        const bool strip = car.m_SurfaceSound == sample[S_RSTRIP];
        // At speed 10 the strip sample plays at volume 0.8 and pitch 0.1, other surfaces at 0.6
        // for both.
        const float volume = strip ? speed * 0.08f : speed * 0.06f;
        const float pitch = strip ? speed * 0.01f : speed * 0.06f;
        voice[VOICE_SURFACE] = SendSoundMsg2D(car.m_SurfaceSound, volume, kPlay, pitch, voice[VOICE_SURFACE]);
    }
    else if (voice[VOICE_SURFACE] >= 0)
        voice[VOICE_SURFACE] = SendSoundMsg2D(S.previousSurface, 1.0f, kStopFading, 0.0f, voice[VOICE_SURFACE]);
    // Must come after the block above, which still needs the previous call's sample.
    S.previousSurface = car.m_SurfaceSound;

    // The skid level is used directly as the volume, and the pitch is speed over 70. A skid that
    // ends while the car still moves gets no message; the fade is sent once speed falls below 1.
    if (car.m_MaxSkid > 0.2f && speed > 1.0f)
        voice[VOICE_SKID] =
            SendSoundMsg2D(sample[S_SCREECH], car.m_MaxSkid, kPlay, speed * 0.0142857f, voice[VOICE_SKID]);
    else if (voice[VOICE_SKID] >= 0 && speed < 1.0f)
        voice[VOICE_SKID] = SendSoundMsg2D(sample[S_SCREECH], 1.0f, kStopFading, 0.0f, voice[VOICE_SKID]);

    // The mix by view: the cockpit hears more engine and less drive train.
    const bool cockpit = cam_CurrentMode() == CAMERA_COCKPIT;
    float engineVolume, driveTrainVolume, gearVolume;
    if (hover)
    {
        engineVolume = cockpit ? loud * 0.85f : loud;
        driveTrainVolume = gearVolume = 0.0f;
    }
    else if (badGas)
    {
        engineVolume = cockpit ? loud * 0.85f : loud;
        driveTrainVolume = cockpit ? loud : loud * 0.8f;
        gearVolume = cockpit ? loud : loud * 0.5f;
    }
    else
    {
        // With loud at 1.0 this gives 0.6 and 1.0 in the cockpit, 0.4 and 0.8 outside. The sends
        // below swap the two: the loop gets driveTrainVolume and the drive-train sample gets
        // engineVolume.
        engineVolume = cockpit ? loud * 0.6f : loud * 0.4f;
        driveTrainVolume = cockpit ? loud : loud * 0.8f;
        gearVolume = cockpit ? loud : loud * 0.5f;
    }

    float rpm = car.GetEngineRpm();
    if (rpm < 0.0f)
    {
        // A negative reading is used by its size, with engineVolume at full.
        rpm = -rpm;
        engineVolume = 1.0f;
    }
    rpm = std::max(rpm, 1000.0f);
    // Over-revving gets louder: 8200 rpm adds 0.3, up to a ceiling of 1.0.
    if (rpm > 7900.0f)
        engineVolume = std::min(engineVolume + (rpm - 7900.0f) * 0.001f, 1.0f);

    // The engine loop carries the drive-train level and the drive-train sample the engine's: in a
    // hover the loop falls silent while the hover sound takes the engine's level.
    const float driveTrainPitch = speed * 0.011904762f;
    if (engineOnly)
    {
        // Amounts to rpm / 8000, so 4000 gives 0.5. This branch leaves the smoothed speed,
        // throttle timers and gear state untouched, so they resume where they stopped.
        const float enginePitch = S.smoothedEngine * 2.0f * 0.0000625f;
        voice[VOICE_ENGINE] = SendSoundMsg3D(car.m_SampleLoop, driveTrainVolume, kPlay3DFollowing, at, moving,
                                             enginePitch, voice[VOICE_ENGINE]);
        voice[VOICE_DRIVE_TRAIN] = SendSoundMsg3D(driveTrain, engineVolume, kPlay3DFollowing, at, moving,
                                                  driveTrainPitch, voice[VOICE_DRIVE_TRAIN]);
    }
    else
    {
        // Half of the gap is closed per call, whatever dt is: from 1000 towards 3000 it goes 2000,
        // 2500, 2750. Within 10 it takes the exact value, so it does not creep.
        const float gap = rpm - S.smoothedEngine;
        if (std::fabs(gap) > 10.0f)
            S.smoothedEngine += std::trunc(gap * 0.5f);
        else
            S.smoothedEngine = rpm;
        const float enginePitch = S.smoothedEngine * 2.0f * 0.0000625f;
        S.coolDown = std::max(S.coolDown - dt, 0.0f);
        const bool gearSounding = S.gearTimer > 0.0f;
        if (car.m_Throttle > 0.01f)
        {
            S.throttleOn += dt;
            S.throttleOff = std::max(S.throttleOff - dt, 0.0f);
            // Capping at 1 makes the next step exceed it again, so coolDown is refilled for as
            // long as the throttle stays down.
            if (S.throttleOn > 1.0f)
            {
                S.coolDown = 0.5f;
                S.throttleOn = 1.0f;
            }
            voice[VOICE_ENGINE] = SendSoundMsg3D(car.m_SampleLoop, driveTrainVolume, kPlay3DFollowing, at, moving,
                                                 enginePitch, voice[VOICE_ENGINE]);
            // In plain driving under throttle the drive train gets no message once the gear timer
            // has run out; hover and bad gas keep theirs updated throughout.
            if (gearSounding || hover || badGas)
                voice[VOICE_DRIVE_TRAIN] = SendSoundMsg3D(driveTrain, engineVolume, kPlay3DFollowing, at, moving,
                                                          driveTrainPitch, voice[VOICE_DRIVE_TRAIN]);
        }
        else
        {
            S.throttleOn = std::max(S.throttleOn - dt, 0.0f);
            S.throttleOff += dt;
            voice[VOICE_ENGINE] = SendSoundMsg3D(car.m_SampleLoop, driveTrainVolume * 0.75f, kPlay3DFollowing, at,
                                                 moving, enginePitch, voice[VOICE_ENGINE]);
            // Coasting brings the drive train up in place of the engine's pull, but it is muted
            // for the 2 s after a gear change and when nearly stopped.
            const float coasting = badGas                                ? engineVolume * 0.9f
                                   : speed > 1.0f && !gearSounding ? engineVolume * 0.7f
                                                                         : 0.0f;
            voice[VOICE_DRIVE_TRAIN] = SendSoundMsg3D(driveTrain, coasting, kPlay3DFollowing, at, moving,
                                                      driveTrainPitch, voice[VOICE_DRIVE_TRAIN]);
            // Lifting off after a long pull pops the exhaust now and then.
            if (S.throttleOff > 0.15f && S.coolDown > 0.1f)
            {
                if (float(rnd_Rand()) * (1.0f / 32768.0f) > 0.6f)
                    SendSoundMsg2D(sample[S_BACKFIRE], 1.0f, kPlayRecorded, 0.0f, -1);
                // Cleared whether or not the pop was drawn, so one lift gets one chance. Another
                // needs the throttle held for over a second again. After a long pull with
                // throttleOff at 0, the draw comes about 0.15 s after lifting, with coolDown near
                // 0.35.
                S.throttleOn = S.throttleOff = S.coolDown = 0.0f;
            }
        }

        if (car.m_Gear != S.lastGear)
        {
            SendSoundMsg2D(sample[S_GEARCHANGE], gearVolume, kPlayRecorded, 0.0f, -1);
            // gearSounding was read before this point, so the timer takes effect from the next
            // call. The drive train drops to zero volume now, except in hover or bad gas, where
            // its sample is the mode's own sound.
            S.gearTimer = 2.0f;
            if (!hover && !badGas)
                voice[VOICE_DRIVE_TRAIN] =
                    SendSoundMsg3D(driveTrain, 0.0f, kMove3D, at, moving, 0.0f, voice[VOICE_DRIVE_TRAIN]);
            S.lastGear = car.m_Gear;
        }
        else
            S.gearTimer = std::max(S.gearTimer - dt, 0.0f);
    }

    // Cars without a horn sample skip this. The horn is sent on each call while held and stopped
    // on release if its voice is still live.
    if (car.m_SampleAux >= 0)
    {
        if (car.m_bHorn)
            voice[VOICE_HORN] = SendSoundMsg2D(car.m_SampleAux, 1.0f, kPlayRecorded, 0.0f, voice[VOICE_HORN]);
        else if (voice[VOICE_HORN] >= 0)
            voice[VOICE_HORN] = SendSoundMsg2D(car.m_SampleAux, 1.0f, kStopRecorded, 0.0f, voice[VOICE_HORN]);
    }
}
