/*
 * Runs blasts as expanding fronts and turns bombs whose fuse has run out into new ones. Update
 * comes first: it moves each live front one step and keeps the radii before and after. The Apply
 * calls then test cars, pedestrians and drones against that span, so a target needs one call per
 * Update; a skipped call misses the hit and a second repeats it. Radii are held in units of 300
 * world units. The waves share the manager's sphere model, which is scaled only while it is drawn.
 */
#include "effects/BlastManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/game/kzGame.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "ai/TAIDrone.h"
#include "effects/EmitterDraw.h"
#include "effects/TEffectManager.h"
#include "effects/Weather.h"
#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "library/render/TRender.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// The front stands 300 x radius from the centre.
constexpr float FRONT_SCALE = 300.0f;
constexpr float FRONT_REACH = 0.0033333334f;  // 1 / 300
constexpr float DONE_REACH = 0.0053333333f;   // 1.6 / 300: the front well past the camera
// A radius of 0.7 is 210 world units, which the front covers in one second at WAVE_SPEED. It ends
// the flash and is also the least radius at which a wave finishes.
constexpr float FLASH_RADIUS = 0.7f;
constexpr float WAVE_SPEED = 0.7f;
constexpr float PED_BLOW_APART = 70.0f;
constexpr float DRONE_REACH = 0.4f;
constexpr float PUSH_LIMIT = 3.0f;
constexpr float LINEAR_PUSH = 0.5f;
constexpr float ANGULAR_PUSH = 0.2f;
constexpr float CAR_REACH_FACTOR = 0.25f;
constexpr float CAR_CRUSH = 0.2f;
constexpr float CAR_DAMAGE = 2.5f;
constexpr float SPHERE_ALPHA = 160.0f;
constexpr float INNER_SHELL = 0.95f;
constexpr uint32_t FLASH_STATE = 0x15;
constexpr uint32_t FLASH_FORMAT = VFMT_COLOUR | VFMT_UV;
constexpr float FLASH_DEPTH = 10.0f;
constexpr uint32_t SPHERE_STATE = 0xb5;
constexpr uint32_t DRAW_FROM_TOP = 0x80000000u;
constexpr float FUSE_RISE = 0.3f;

// The sphere drawn once at the centre with the hierarchy's meshes scaled by s for the draw.
void DrawShell(THierarchy& model, const Vec3& centre, float s)
{
    TRender* render = g_pRender;
    // Turning away zero, negative and non-finite sizes keeps the 1 / s below valid. A wave drawn
    // before its first Update has size 0 and stops here.
    if (!render || !(s > 0.0f) || !std::isfinite(s))
        return;
    model.Scale(s);
    {
        TEmitterDrawScope scope(render, SPHERE_STATE);
        const bool pushedHierarchy = hie_PushMatrix();
        Mat34 world;
        world.SetIdentity();
        world.pos = centre;
        hie_SetMatrix(world);
        render->SetRenderFlags(0);
        model.Draw(0, DRAW_FROM_TOP);
        if (pushedHierarchy)
            hie_PopMatrix();
    }
    // The model is shared by the waves and by both shells of each, so the scale must be undone
    // before the next draw.
    model.Scale(1.0f / s);
}
}  // namespace

// --- one wave --------------------------------------------------------------------------------------

BlastWave::BlastWave(const Vec3& c, float s, THierarchy* sphere, THierarchy* sphere2)
{
    // The sign only carries the flag. Only Reaches looks at harmless, so such a wave still draws,
    // sounds, shakes the camera and changes the weather.
    if (s < 0.0f)
    {
        s = -s;
        harmless = 1;
    }
    explosionSample = Sound_FindSample("EXPLOSION");
    centre = c;
    strength = s;
    sphereModel = sphere;
    sphereModel2 = sphere2;
    if (!g_pExplodeAnimManager)
        return;
    for (int32_t i = 1; i <= 6; ++i)
    {
        // Offsets and sizes follow the strength: at 22 the spread is 1, y is raised by that 1, and
        // the third argument runs 66, 33, 22, 16.5, 13.2, 11.
        const float spread = strength / 22.0f;
        const float x = RandomSpread(spread);
        const float y = spread + RandomSpread(spread);
        const float z = RandomSpread(spread);
        g_pExplodeAnimManager->SpawnAt(centre + Vec3{x, y, z}, Vec3{0.0f, 0.0f, 0.0f}, 3.0f * strength / float(i), 0);
    }
}

// The span is open at the old radius and closed at the new one, so successive steps neither
// overlap nor leave gaps: a target 45 units away (0.15) is hit by the step from 0.1 to 0.2 alone.
// A target exactly at the centre gives 0, which is not above prevRadius, so callers can divide by
// d after a true result.
bool BlastWave::Reaches(float d) const
{
    if (done || harmless)
        return false;
    const float at = d * FRONT_REACH;
    return prevRadius < at && at <= radius;
}

void BlastWave::Update(const Vec3& cameraPosition, float step, TWeather* weather)
{
    if (done)
        return;
    prevRadius = radius;
    lastStep = step;
    radius += step;
    const Vec3 away = cameraPosition - centre;
    const float d = away.Length();
    intensity = std::min(1.0f, strength / d);
    // Both tests must hold. A camera 30 units away is passed 1.6 times over at radius 0.16, yet
    // the wave lives on to 0.7; one 600 units away keeps it alive until past 3.2.
    if (radius > d * DONE_REACH && radius >= FLASH_RADIUS)
        done = 1;
    // A camera at the centre has no direction away from it: the weather is not pushed.
    const Vec3 dir = d > 0.0f ? away * (1.0f / d) : Vec3{0.0f, 0.0f, 0.0f};
    if (!falloutStarted && weather)
    {
        weather->SetWrap(false);
        weather->SetDrift(dir * (radius * 4.0f));
    }
    // falloutStarted lets this block run once per wave, so a camera that crosses the front again
    // does not replay the sound or reload the weather.
    if (d * FRONT_REACH < radius && !falloutStarted)
    {
        SendSoundMsg2D(explosionSample, intensity, 1, 0.0f, -1);
        if (weather)
        {
            weather->Load(BlastManager::FALLOUT_WEATHER);
            weather->KillAll();
        }
        falloutStarted = 1;
        if (TCamera* camera = dynamic_cast<TCamera*>(kzGame::s_pCurrentCamera))
            camera->Shake(3.0f * intensity);
    }
}

void BlastWave::ApplyToPed(Pedestrian* pedestrian) const
{
    if (!pedestrian)
        return;
    const float d = (pedestrian->GetPosition() - centre).Length();
    // The force equals the strength up to d = strength and falls as strength squared / d beyond.
    // Strength 100 blows pedestrians apart out to about 142 units (10000 / 70); strength 70 or
    // less does so at no distance.
    if (Reaches(d) && strength * std::min(1.0f, strength / d) > PED_BLOW_APART)
        pedestrian->BlowApart();
}

void BlastWave::ApplyToDrone(TAIDrone* drone) const
{
    if (!drone)
        return;
    Mat34 transform;
    drone->GetTransform(&transform);
    const Vec3 away = transform.pos - centre;
    const float d = away.Length();
    if (!Reaches(d) || !(d < DRONE_REACH * strength))
        return;
    const Vec3 dir = away * (1.0f / d);
    // Inside DRONE_REACH strength / d is above 2.5, so m lies between 2.5 and 3 times the
    // strength. Strength 100 at d = 35 gives m = 285.7: 142.9 linear and 57.1 angular.
    const float m = strength * std::min(strength / d, PUSH_LIMIT);
    drone->WakeBody();
    drone->AddLinearVelocity(dir * (m * LINEAR_PUSH));
    drone->AddAngularVelocity(dir * (m * ANGULAR_PUSH));
}

void BlastWave::ApplyToCar(CarDriver* driver) const
{
    if (!driver)
        return;
    TCar& car = driver->m_Car;
    TRigidBody* body = car.m_pBody;
    if (!body)
        return;
    const Vec3 away = body->m_pose.pos - centre;
    const float d = away.Length();
    if (!Reaches(d))
        return;
    body->Wake();
    const Vec3 dir = away * (1.0f / d);
    // Cars have no distance cut-off; the push falls with d and is capped only within strength /
    // 12. Strength 100 at d = 50 gives m = 50: 25 linear, 10 angular, a crush of 10 and damage of
    // 125.
    const float m = strength * std::min(strength / d * CAR_REACH_FACTOR, PUSH_LIMIT);
    // One unit from the body's position, on the side facing the blast.
    const Vec3 point = body->m_pose.pos - dir;
    // The crush reads each damage record's own softness; a split car has no whole body to dent.
    if (car.m_pHierarchy && !car.m_bSplit)
    {
        Mat34 pose;
        body->m_pose.GetMatrix(&pose);
        car.m_pHierarchy->ApplyImpact(point, dir, CAR_CRUSH * m, dir * FRONT_SCALE, pose, HIE_DETACH_BY_THRESHOLD,
                                      HIE_RECORD_NONE, true);
        car.UpdateDetachedParts();
    }
    body->m_velocity += dir * (m * LINEAR_PUSH);
    body->m_angularVelocity += dir * (m * ANGULAR_PUSH);
    Vec3 localPoint, localDir;
    // ApplyImpactDamage gets the point and direction in the body's own frame, while ApplyImpact
    // above gets them in world space together with the pose.
    body->m_pose.InverseTransformPoint(&localPoint, point);
    body->m_pose.InverseRotate(&localDir, dir);
    car.ApplyImpactDamage(localPoint, localDir, m * CAR_DAMAGE);
}

uint32_t BlastWave::SphereAlpha() const
{
    if (radius <= 0.0f)
        return uint32_t(SPHERE_ALPHA);
    // The factor works out as strength squared / (12000 x radius squared). Strength 100 holds 160
    // until radius 0.91 and is down to 33 at radius 2.
    const float a = SPHERE_ALPHA * std::min(1.0f, strength * strength * FRONT_REACH / (40.0f * radius * radius));
    return a > 0.0f ? uint32_t(a) : 0u;
}

float BlastWave::FlashLevel() const
{
    // At intensity 1 the level peaks at radius 0.14 and is back at 0 at 0.7; a lower intensity
    // stretches the curve.
    const float d = std::min(radius * (1.0f / WAVE_SPEED) * intensity, 1.0f);
    return d <= 0.2f ? 5.0f * d : 1.0f - (d - 0.2f) * 1.25f;
}

void BlastWave::Draw() const
{
    if (done)
        return;
    TRender* render = g_pRender;
    if (!render)
        return;
    const float f = FlashLevel();
    if (radius >= 0.0f && radius < FLASH_RADIUS)
    {
        TRenderRect viewport{};
        render->GetViewport(&viewport);
        const float level = f * 0.5f * 255.0f;
        const uint32_t a = level > 0.0f ? uint32_t(std::min(level, 255.0f)) : 0u;
        const uint32_t colour = a << 24 | 0xFFFFFFu;
        uint8_t corners[4][12] = {};
        for (auto& c : corners)
            std::memcpy(c, &colour, 4);
        TEmitterDrawScope scope(render, FLASH_STATE, FLASH_FORMAT);
        render->SetTexture(nullptr);
        render->DrawScreenQuad(float(viewport.x), float(viewport.y), FLASH_DEPTH, float(viewport.width),
                               float(viewport.height), corners);
    }
    if (!sphereModel)
        return;
    sphereModel->SetAlpha(SphereAlpha());
    // The sphere is drawn one and a half steps ahead of the radius that Reaches tests: steps of
    // 0.02 at radius 0.5 give a size of 159.
    const float s = (lastStep * 1.5f + radius) * FRONT_SCALE;
    DrawShell(*sphereModel, centre, s);
    DrawShell(*sphereModel, centre, INNER_SHELL * s);
}

// --- the manager -----------------------------------------------------------------------------------

namespace
{
THierarchy* LoadSphere(const char* name)
{
    return new THierarchy(name, "", "", "", "");
}
}  // namespace

BlastManager::BlastManager() : BlastManager(LoadSphere("Ballsphere.hie"), nullptr)
{
    // The delegated constructor has finished by now, so if this load throws, the destructor still
    // runs and frees the first model.
    m_pSphere2 = LoadSphere("Ballsphere2.hie");
}

BlastManager::BlastManager(THierarchy* sphere, THierarchy* sphere2) : m_pSphere(sphere), m_pSphere2(sphere2) {}

BlastManager::~BlastManager()
{
    m_Waves.clear();
    m_Bombs.clear();
    delete m_pSphere;
    delete m_pSphere2;
}

BlastWave* BlastManager::AddBlast(const Vec3& centre, float strength)
{
    // The returned pointer stays valid while the vector grows, since each wave is held by
    // unique_ptr, but it dies in the Update after the wave is done.
    m_Waves.push_back(std::make_unique<BlastWave>(centre, strength, m_pSphere, m_pSphere2));
    return m_Waves.back().get();
}

BlastBomb* BlastManager::DropBigBomb(const Vec3& position, float strength, float fuseSeconds)
{
    if (!m_pObjects)
        return nullptr;
    MovableObject* object = m_pObjects->Spawn(TString(BOMB_OBJECT), position, 1, 0);
    if (!object)
        return nullptr;
    auto bomb = std::make_unique<BlastBomb>();
    bomb->object = object;
    bomb->fuseLeft = fuseSeconds;
    bomb->strength = strength;
    object->SetFlash(0);
    if (TEffectManager* effects = TEffectManager::s_pInstance)
    {
        Mat34 pose;
        object->GetPose(&pose);
        const Vec3 up = pose.rot.Row(1);
        bomb->fuseSlot = effects->Spawn(EFFECT_FUSE, pose.pos + up * FUSE_RISE, up * fuseSeconds);
        bomb->fuseSerial = effects->SlotSerial(bomb->fuseSlot);
    }
    m_Bombs.push_back(std::move(bomb));
    return m_Bombs.back().get();
}

// Done waves go and the others grow; a removed wave or bomb does not make the walk start over, so
// that no other is stepped twice in one update.
void BlastManager::Update(const Vec3& cameraPosition, float dt, TWeather* weather)
{
    // Waves finished in the previous update go first. Bombs are handled after the waves, so a
    // blast started below takes its first step in the next Update.
    std::erase_if(m_Waves, [](const std::unique_ptr<BlastWave>& w) { return w->done != 0; });
    for (const std::unique_ptr<BlastWave>& w : m_Waves)
        w->Update(cameraPosition, dt * WAVE_SPEED, weather);

    for (size_t i = 0; i < m_Bombs.size();)
    {
        BlastBomb& bomb = *m_Bombs[i];
        // An object taken away by something else leaves its bomb with nothing to go off.
        if (!m_pObjects || !m_pObjects->Contains(bomb.object))
        {
            m_Bombs.erase(m_Bombs.begin() + std::ptrdiff_t(i));
            continue;
        }
        bomb.fuseLeft -= dt;
        bomb.elapsed += dt;
        Mat34 pose;
        bomb.object->GetPose(&pose);
        if (bomb.fuseLeft <= 0.0f)
        {
            // The fuse effect ends by its own lifetime.
            AddBlast(pose.pos, bomb.strength);
            m_pObjects->RemoveObject(bomb.object);
            // bomb refers to the element destroyed here, so its strength and object have to be
            // used before this. i stays put because the next bomb moves into this place.
            m_Bombs.erase(m_Bombs.begin() + std::ptrdiff_t(i));
            continue;
        }
        // Elapsed 0.5 gives 127. The top is 254 so that flash + 1 below reaches 255 and does not
        // wrap to 0.
        const uint8_t flash = bomb.elapsed < 1.0f ? uint8_t(std::max(0.0f, bomb.elapsed * 255.0f)) : uint8_t(254);
        bomb.object->SetFlash(flash);
        TEffectManager* effects = TEffectManager::s_pInstance;
        if (effects && bomb.fuseSlot >= 0 && effects->SlotSerial(bomb.fuseSlot) == bomb.fuseSerial)
        {
            const Vec3 up = pose.rot.Row(1);
            effects->SetAlpha(bomb.fuseSlot, uint8_t(flash + 1));
            effects->SetEndpoints(bomb.fuseSlot, pose.pos + up * FUSE_RISE, up);
        }
        ++i;
    }
}

void BlastManager::ApplyToCar(CarDriver* car)
{
    for (const std::unique_ptr<BlastWave>& w : m_Waves)
        w->ApplyToCar(car);
}

void BlastManager::ApplyToPeds(PedManager* peds)
{
    if (!peds)
        return;
    for (const std::unique_ptr<BlastWave>& w : m_Waves)
        for (int32_t i = 0; i < peds->NumPeds(); ++i)
            w->ApplyToPed(peds->GetPed(i));
}

void BlastManager::ApplyToDrone(TAIDrone* drone)
{
    for (const std::unique_ptr<BlastWave>& w : m_Waves)
        w->ApplyToDrone(drone);
}

void BlastManager::Draw()
{
    for (const std::unique_ptr<BlastWave>& w : m_Waves)
        w->Draw();
}
