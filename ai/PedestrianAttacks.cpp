// The pedestrians that fight back when the local player's car comes close: a thrower throws weapons
// and explosive weapons at it, a shooter fires sparks at it, a smasher charges and hits it with a bat.
// Each aims a second ahead of the car; the attacks run through the states and their clips' ends.
#include <cmath>
#include <numbers>

#include "Core/game/kzGame.h"
#include "ai/PedData.h"
#include "ai/Pedestrian.h"
#include "effects/TQuadEmitter.h"
#include "effects/TSparkEmitter.h"
#include "library/anim/TAnimController.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/sound/SoundSample.h"
#include "vehicles/CarDriver.h"

namespace
{
// Four throws in five are weapons, the rest explosive.
constexpr float kExplosiveShare = 0.2f;
constexpr float kWeaponLife = 4.0f;
constexpr float kThrowFactor = 1.5f;
constexpr float kThrowSpeed = 17.0f;
constexpr float kThrowLift = 1.5f;
constexpr float kExplosiveSpeed = 6.0f;
constexpr float kExplosiveLift = 5.0f;
constexpr float kExplosiveSpin = 0.78f;
constexpr float kShotHeight = 1.5f;
constexpr float kSmashStrength = 20.0f;

float U()
{
    return float(rnd_Rand()) / 32768.0f;
}

// Longer vectors shortened to the length.
Vec3 Capped(const Vec3& v, float length)
{
    const float l = v.Length();
    return l > length ? v * (length / l) : v;
}

// The module's samples, looked up by name once found (a sound set that comes later is still met).
int32_t CachedSample(int32_t& cache, const char* name)
{
    if (cache < 0)
        cache = Sound_FindSample(name);
    return cache;
}

int32_t s_iPoleSample = -1;
int32_t s_iScrapeSample = -1;

int32_t PoleSample()
{
    return CachedSample(s_iPoleSample, "POLE");
}

int32_t ScrapeSample()
{
    return CachedSample(s_iScrapeSample, "SCRAPE");
}

void PlayOnce(Pedestrian* p, int32_t clip, uint32_t flags, TAnimController::EndCallback end)
{
    p->PlayAnimation(clip, flags);
    p->m_fWalkSpeed = p->ClipSpeed();
    if (p->m_pAnim)
        p->m_pAnim->SetEndCallback(end, p);
}

// The release point: the hand's point of the model turned by the pedestrian's orientation.
Vec3 Release(const Pedestrian* p, const Vec3& hand)
{
    Vec3 turned;
    p->m_ModelFrame.RotateVector(&turned, hand);
    return p->GetPosition() + turned;
}

void Throw(QuadParticleShape* shape, const Vec3& from, const Vec3& velocity, float spin)
{
    TQuadEmitter* quads = TQuadEmitter::s_pInstance;
    if (!quads || !shape)
        return;
    const float t = kzGame::s_fLevelTime;
    quads->Emit(shape, t, t + kWeaponLife, from, velocity, spin);
}
}  // namespace

Vec3 ped_AimAtCar(const Pedestrian* p)
{
    const TRigidBody* car = p && p->m_pCar ? p->m_pCar->m_Car.m_pBody : nullptr;
    if (!car)
        return Vec3{0.0f, 0.0f, 0.0f};
    return car->m_pose.pos - p->GetPosition() + car->m_velocity;
}

void ped_ActivateThrower(Pedestrian* p)
{
    p->SetState(PED_STATE_THROW, false);
    // The manager may start it again when the car comes back into range.
    p->m_bActivated = false;
}

void ped_ActivateShooter(Pedestrian* p)
{
    p->SetState(PED_STATE_SHOOT, false);
}

void ped_ActivateSmasher(Pedestrian* p)
{
    p->SetState(PED_STATE_CHARGE, false);
}

void ped_ChooseAttack(Pedestrian* p)
{
    if (U() >= kExplosiveShare)
        PlayOnce(p, PED_ANIM_MISSILE_ATTACK_START, PED_PLAY_BLEND, ped_OnThrow);
    else
        PlayOnce(p, PED_ANIM_EXPLOSIVE_ATTACK_START, PED_PLAY_BLEND, ped_OnThrowExplosive);
    // Not normalised: the facing turns toward it.
    p->m_Heading = ped_AimAtCar(p);
}

void ped_OnThrow(void* user)
{
    Pedestrian* p = static_cast<Pedestrian*>(user);
    const float r1 = U();
    const float r2 = U();
    p->m_Heading = ped_AimAtCar(p) - Vec3{r1, 0.0f, r2};
    Vec3 velocity = Capped(p->m_Heading * kThrowFactor, kThrowSpeed);
    velocity.y += kThrowLift;
    Throw(p->m_pType ? p->m_pType->m_pWeaponShape : nullptr, Release(p, p->m_pType ? p->m_pType->m_ThrowPoint : Vec3{}),
          velocity, U() * std::numbers::pi_v<float>);
    PlayOnce(p, PED_ANIM_MISSILE_ATTACK_END, 0, ped_OnAttackEnd);
}

void ped_OnThrowExplosive(void* user)
{
    Pedestrian* p = static_cast<Pedestrian*>(user);
    p->m_Heading = ped_AimAtCar(p);
    Vec3 velocity = Capped(p->m_Heading, kExplosiveSpeed);
    velocity.y += kExplosiveLift;
    Throw(p->m_pType ? p->m_pType->m_pExplosiveWeaponShape : nullptr,
          Release(p, p->m_pType ? p->m_pType->m_ExplosiveThrowPoint : Vec3{}), velocity, kExplosiveSpin);
    PlayOnce(p, PED_ANIM_EXPLOSIVE_ATTACK_END, 0, ped_OnAttackEnd);
}

void ped_OnAttackEnd(void* user)
{
    ped_ChooseAttack(static_cast<Pedestrian*>(user));
}

void ped_Shoot(Pedestrian* p)
{
    const Vec3 aim = ped_AimAtCar(p);
    p->m_Heading = aim;
    TSparkEmitter* sparks = TSparkEmitter::s_pInstance;
    if (!sparks)
        return;
    const Vec3 from = p->GetPosition() + Vec3{0.0f, kShotHeight, 0.0f};
    sparks->Spawn(from, Vec3{0.0f, -1.0f, 0.0f}, (aim - Vec3{0.0f, 1.0f, 0.0f}) * 15.5f, 10.0f, 0.2f, 0);
    sparks->Spawn(from, Vec3{0.0f, 1.0f, 0.0f}, aim * 1.5f, 10.0f, 0.2f, 0);
}

void ped_OnSmashEnd(void* user)
{
    Pedestrian* p = static_cast<Pedestrian*>(user);
    const int32_t style = p->m_iStyle >= 0 && p->m_iStyle < PED_STYLE_COUNT ? p->m_iStyle : PED_STYLE_NORMAL;
    p->PlayAnimation(g_PedWalkStyles[style].getUpBackward, 0);
    p->SetState(PED_STATE_GET_UP, false);
    p->m_fWalkSpeed = p->ClipSpeed();
    if (p->m_pAnim)
        p->m_pAnim->SetEndCallback(ped_OnAnimEndRun, p);
}

void ped_SmashContact(Pedestrian* p, bool withCar)
{
    if (!withCar || !p->m_pCar || !p->m_pCar->m_Car.m_pBody || !p->m_pBody)
    {
        p->RequestSound(1, ScrapeSample());
        return;
    }
    CarDriver* driver = p->m_pCar;
    const TRigidBody& car = *driver->m_Car.m_pBody;
    const TRigidBody& body = *p->m_pBody;
    // The push on the car is from the pedestrian toward it.
    Vec3 normal = body.m_hitNormal;
    if (DotProduct(normal, car.m_pose.pos - body.m_pose.pos) < 0.0f)
        normal = -normal;
    Mat34 pose;
    car.m_modelPose.GetMatrix(&pose);
    driver->HandleImpact(normal, body.m_hitPoint, body.m_hitPoint, false, car.m_velocity, pose, nullptr,
                         kSmashStrength);
    p->RequestSound(1, PoleSample());
}
