// The stage machine of a movable object, its triggers and its seventeen actions.
#include <cmath>

#include "Core/game/GameLevel.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "effects/BlastManager.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TEffectManager.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/math/SpecialVolume.h"
#include "library/render/TRender.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "library/sound/SoundMessages.h"
#include "vehicles/HumanDriver.h"

namespace
{
// SendSoundMsg3D and SendSoundMsg2D take these as one word of message and flags, so a recorded
// start is SOUND_PLAY | SOUND_RECORDED, 0x81.
constexpr uint32_t SOUND_PLAY = 1;
constexpr uint32_t SOUND_STOP = 6;
constexpr uint32_t SOUND_RECORDED = 0x80;
const float PI = std::acos(-1.0f);
const Vec3 UP{0.0f, 1.0f, 0.0f};
constexpr uint32_t GREY_SMOKE = 0xFF202020u;
constexpr uint32_t BLACK_SMOKE = 0xFF000000u;
constexpr uint32_t WHITE_SMOKE = 0xFFFFFFFFu;
constexpr uint32_t TRAIL_SMOKE = 0xFFBFBFBFu;

// A draw of 16384 gives 0.5. The result stays below 1 only while rnd_Rand stays below 32768, and
// the callers that turn it into an index or a count rely on that.
float Uniform()
{
    return float(rnd_Rand()) / 32768.0f;
}

// Maps one draw onto -x to x: a Uniform of 0 gives -x and 0.5 gives 0.
float Spread(float x)
{
    return (2.0f * Uniform() - 1.0f) * x;
}

Vec3 AxisOf(const Quat& q, const Vec3& local)
{
    Vec3 out;
    quat_RotateVector(&out, q, local);
    return out;
}

// A missing emitter just means no puff, so callers need no test of their own.
void Smoke(TSmokeEmitterBase* emitter, const Vec3& position, const Vec3& velocity, float size, uint32_t colour)
{
    if (emitter)
        emitter->Spawn(&position, &velocity, size, colour);
}

// Null while there is no local car; HomingFlight and GrabCar test for that before they touch
// anything.
TRigidBody* LocalCarBody()
{
    return kzGame::s_pLocalCar ? kzGame::s_pLocalCar->m_Car.m_pBody : nullptr;
}

// One-shot codes run once a stage; per-frame codes once a frame; the others every physics step.
bool IsOnce(int32_t code)
{
    // RunAction sets m_bFinished after one of these codes, and ChangeStage clears it again for the
    // next stage.
    return code == 1 || code == 2 || code == 3 || code == 5 || code == 10 || code == 14 || code == 15;
}

bool IsPerFrame(int32_t code)
{
    // These two are held back by m_bActed, which RunAction sets at its end; until that flag is
    // cleared a further call does nothing.
    return code == 7 || code == 17;
}
}  // namespace

// A first action with a value has to be triggered: with code 2 and value 500 the object waits in
// stage 0, running code 0, until TestTrigger sees an impact of 500. A first action with value 0
// runs from the start, and the second one is then the pending one.
void MovableObject::SetUpStages()
{
    const MovablePaletteEntry& e = *m_pEntry;
    if (e.m_fFirstActionValue != 0.0f)
    {
        m_iActionStage = 0;
        m_iActionCode = 0;
        m_fActionValue = 0.0f;
        m_iNextCode = e.m_uFirstActionCode;
        m_fNextThreshold = e.m_fFirstActionValue;
    }
    else
    {
        m_iActionStage = 1;
        m_iActionCode = e.m_uFirstActionCode;
        m_fActionValue = e.m_fFirstActionValue;
        m_iNextCode = e.m_uSecondActionCode;
        m_fNextThreshold = e.m_fSecondActionValue;
    }
}

// Makes the pending action the running one and loads the next. From stage 2 on there is nothing
// left to load, so the code and its value stay as they are and just the timer and flags start
// afresh.
void MovableObject::ChangeStage()
{
    const MovablePaletteEntry& e = *m_pEntry;
    m_fStageTimer = 0.0f;
    if (m_iActionStage == 0)
    {
        m_iActionCode = e.m_uFirstActionCode;
        m_fActionValue = e.m_fFirstActionValue;
        m_iNextCode = e.m_uSecondActionCode;
        m_fNextThreshold = e.m_fSecondActionValue;
    }
    else if (m_iActionStage == 1)
    {
        m_iActionCode = e.m_uSecondActionCode;
        m_fActionValue = e.m_fSecondActionValue;
        m_iNextCode = 0;
        m_fNextThreshold = 0.0f;
    }
    // The trigger is used up here, so one firing moves the object on by one stage.
    m_bTrigger = 0;
    ++m_iActionStage;
    m_bFinished = 0;
}

// Tests the pending code, not the running one. It only ever raises m_bTrigger; lowering it is left
// to ChangeStage.
void MovableObject::TestTrigger()
{
    const TRigidBody& body = *m_pBody;
    float impact = body.m_hitImpulse;
    // The blast of the big explosion that made a piece reaches it in the dynamics step after the
    // one that made it, inside the strength of any threshold: it throws the piece, and setting it
    // off there would end every flight before it began.
    if (m_bAwaitsLaunchBlast && impact > 0.0f && body.m_hitKind == RB_HIT_EXPLOSION)
    {
        // The flag goes with the first explosion hit, so a later blast counts as a normal impact.
        // The hit kind stays as it was; just the strength is dropped for this test.
        m_bAwaitsLaunchBlast = 0;
        impact = 0.0f;
    }
    // The cosine of the tilt: 1 upright, 0 on its side, -1 upside down. A threshold of 0.5 is
    // passed once the object leans by more than 60 degrees.
    const float upY = AxisOf(body.m_pose.q, UP).y;
    // Nothing counts in the first 0.1 s of a stage. After that a contact, an age of 6 s in the
    // stage, or a hard hit will do; impulse times inverse mass is a change of speed, so 400 on a
    // mass of 10 gives 40 and passes 30.
    const auto contactCondition = [&] {
        return m_fStageTimer > 0.1f && (body.m_hitKind == RB_HIT_CONTACT || m_fStageTimer >= 6.0f ||
                                        impact * body.m_invMass > 30.0f);
    };
    bool fire = false;
    switch (m_iNextCode)
    {
    case 1:
    case 2:
    case 4:
    case 7:
    case 10:
    case 15:
        // A threshold of -1, as ShrapnelFlight and SteamJet set it, is met even by an impact of 0.
        fire = impact >= m_fNextThreshold;
        break;
    case 3:
        // Water fires this whatever the tilt is.
        fire = (body.m_flags & RB_IN_WATER) != 0 || upY < m_fNextThreshold;
        break;
    case 5:
        fire = upY < m_fNextThreshold;
        break;
    case 8:
        // No condition at all: the stage before it lasts until the first test.
        fire = true;
        break;
    case 13:
    case 16:
        // A piece that BigExplosion gave an age of -0.8 does not pass by age until that age has
        // climbed above 0; a contact or a hit can still fire it sooner.
        fire = m_fAge > 0.0f || contactCondition();
        break;
    case 14:
        fire = contactCondition();
        break;
    default:
        break;
    }
    if (fire)
        m_bTrigger = 1;
}

// DoAction has already turned away codes outside 1 to 17. The order at the end matters to
// HomingFlight: it reads m_bActed while the action runs, before this method sets it.
void MovableObject::RunAction(int32_t code, float dt)
{
    if (m_bFinished)
        return;
    if (IsPerFrame(code) && m_bActed)
        return;
    TRigidBody& body = *m_pBody;
    const Vec3 position = body.m_pose.pos;
    const Vec3 renderPos = body.m_renderPose.pos;
    // Worked out only by the codes that call it. Without a renderer the stored camera distance is
    // used.
    const auto eyeDistanceSq = [&] { return g_pRender ? g_pRender->DistanceSqToEye(renderPos) : m_fCameraDistSq; };
    switch (code)
    {
    case 1:
    {
        // Three to five pieces: a Uniform of 0 gives 3, and 0.99 gives 5.97, cut to 5.
        const int32_t pieces = int32_t(3.0f * (Uniform() + 1.0f));
        for (int32_t i = 0; i < pieces; ++i)
        {
            // The index and the velocity are drawn even when there is no emitter, so the random
            // sequence does not depend on one being present.
            const int32_t index = int32_t(16.0f * Uniform());
            const float vx = 4.0f * Uniform() - 2.0f;
            const float vy = 3.0f * (Uniform() + 1.0f);
            const float vz = 4.0f * Uniform() - 2.0f;
            if (TDebrisEmitter::s_pInstance)
                TDebrisEmitter::s_pInstance->Spawn(body.m_prevPose.pos, body.m_velocity + Vec3{vx, vy, vz}, PI, index);
        }
        break;
    }
    case 2:
        SmallExplosion(20000.0f);
        break;
    case 3:
        SetRenderNode(2);
        // The stop message needs the voice number, so it goes out before the number is cleared.
        // Clearing the sample as well leaves UpdateSounds no ambient sound to keep.
        if (m_iAmbientVoice >= 0)
            SendSoundMsg3D(m_iAmbientSample, 0.0f, SOUND_STOP, nullptr, nullptr, 0.0f, m_iAmbientVoice);
        m_iAmbientVoice = -1;
        m_iAmbientSample = -1;
        break;
    case 4:
        if (g_pSparkEmitter)
            g_pSparkEmitter->Spawn(position, UP, Vec3{0.0f, 10.0f, 0.0f}, 1.0f, 1.0f, 0);
        break;
    case 5:
    {
        const float eyeDistSq = eyeDistanceSq();
        SetRenderNode(2);
        // The volume falls with the squared distance: with a reciprocal of 0.0025, a squared
        // distance of 100 gives 0.75. A reciprocal of 0 gives full volume at every distance.
        if (m_iActionSample >= 0)
            m_iActionVoice = SendSoundMsg3D(m_iActionSample, 1.0f - eyeDistSq * m_pEntry->m_fAmbientRangeRecip,
                                            SOUND_PLAY | SOUND_RECORDED, &renderPos.x, nullptr, 0.0f, -1);
        break;
    }
    case 6:
        // With even draws below 32768 about one step in a hundred takes the other branch, so the
        // object shows its first node and flickers briefly to the second.
        if (rnd_Rand() >= 327)
        {
            SetRenderNode(1);
        }
        else
        {
            const float eyeDistSq = eyeDistanceSq();
            // The node is compared before SetRenderNode(2) below, so two flickers in a row make
            // one sound and not two.
            if (float(m_pEntry->m_iAmbientRange) > eyeDistSq && m_iActionSample >= 0 &&
                m_iRenderNode == m_pEntry->m_iFirstRenderNode)
                m_iActionVoice = SendSoundMsg3D(m_iActionSample, 1.0f - eyeDistSq * m_pEntry->m_fAmbientRangeRecip,
                                                SOUND_PLAY | SOUND_RECORDED, &renderPos.x, nullptr, 0.0f, -1);
            SetRenderNode(2);
        }
        break;
    case 7:
        if (m_fStageTimer >= 0.2f)
        {
            m_fStageTimer = 0.0f;
            Smoke(g_pSmokeEmitter, position, UP, 1.0f, GREY_SMOKE);
        }
        break;
    case 8:
        HomingFlight(dt);
        break;
    case 9:
        GrabCar(dt);
        break;
    case 10:
        BigExplosion();
        break;
    case 11:
        ShrapnelFlight(dt);
        break;
    case 12:
        if (m_fStageTimer > 0.5f)
        {
            m_fStageTimer = 0.0f;
            // Swaps the two nodes a little over every half second, with a sound at each swap.
            SetRenderNode(m_iRenderNode == m_pEntry->m_iFirstRenderNode ? 2 : 1);
            if (m_iActionSample >= 0)
                m_iActionVoice = SendSoundMsg3D(m_iActionSample, 1.0f, SOUND_PLAY | SOUND_RECORDED, &renderPos.x,
                                                nullptr, 0.0f, -1);
        }
        break;
    case 13:
        Smoke(g_pSmokeEmitter, position, UP, 0.8f, BLACK_SMOKE);
        break;
    case 14:
        SmallExplosion(50000.0f);
        break;
    case 15:
        if (kzGame::s_pBlastManager)
            kzGame::s_pBlastManager->AddBlast(position, 40.0f);
        QueueForRemoval();
        break;
    case 16:
        Smoke(g_pSmokeEmitter, position, UP, 3.0f, BLACK_SMOKE);
        break;
    case 17:
        SteamJet();
        break;
    default:
        break;
    }
    // A one-shot counts as done even if its emitter or manager was missing, so it is not tried
    // again in this stage.
    if (IsOnce(code))
        m_bFinished = 1;
    m_bActed = 1;
}

// Shared by codes 2 and 14, which differ just in strength. The object is queued and not deleted,
// so RunAction can still write its flags afterwards.
void MovableObject::SmallExplosion(float strength)
{
    const Vec3 position = m_pBody->m_pose.pos;
    if (g_pExplodeAnimManager)
        g_pExplodeAnimManager->SpawnBurst(position, 5.0f, 1);
    TDynamics::AddExplosion(position, 64.0f, strength, nullptr);
    QueueForRemoval();
}

// Steers at the local car along the body's own first axis. Velocity is integrated twice, first for
// turn, thrust and lift, then to swing the flight onto the nose, and the pose moves once at the
// end.
void MovableObject::HomingFlight(float dt)
{
    TRigidBody* car = LocalCarBody();
    if (!car)
        return;
    TRigidBody& body = *m_pBody;
    Mat34 m;
    body.m_renderPose.GetMatrix(&m);
    const Vec3 x = m.rot.Row(0);
    const Vec3 d = car->m_renderPose.pos - m.pos;
    const float dist = d.Length();
    // At distance 0 there is no direction to the car; its own axis avoids the division and gives
    // no turn.
    const Vec3 u = dist > 0.0f ? d * (1.0f / dist) : x;
    const float mass = body.m_mass;

    body.Wake();
    body.ClearForces();
    // The same force at a point one unit ahead and, reversed, on the body as a whole: the pushes
    // cancel and only a turn is left, which vanishes when the nose points at the car.
    const Vec3 turn = u * (40.0f * mass * 0.05f);
    body.AddForceAtPoint(turn, body.m_pose.pos + x);
    body.AddForce(-turn);
    body.AddForce(x * (40.0f * mass));
    body.AddForce(Vec3{0.0f, 9.81f * body.m_gravityScale * mass, 0.0f});
    body.IntegrateVelocity(dt);
    // Without this the turn and thrust would be applied a second time by the next integration.
    body.ClearForces();
    const float speed = body.m_velocity.Length();
    // The force that changes the velocity to the same speed along the nose within one step. A dt
    // of 0 would divide by zero.
    if (dt > 0.0f)
        body.AddForce((x * speed - body.m_velocity) * (mass / dt));
    body.IntegrateVelocity(dt);
    // Exponential damping does not depend on the step length: two steps of 0.01 damp as much as
    // one of 0.02. Spin dies far faster, keeping about 86% over a step of 0.01.
    body.m_velocity.Scale(std::exp(-dt));
    body.m_angularVelocity.Scale(std::exp(-15.0f * dt));
    body.IntegratePose(dt);

    // The flight above runs at every call, the sound and smoke below only while m_bActed is still
    // clear.
    if (m_bActed)
        return;
    m_fAge = 0.0f;
    // The cap keeps the last sound argument, 1 - k, just above 0 however far away the car is.
    float k = dist * dist * m_pEntry->m_fAmbientRangeRecip;
    if (k > 0.999999f)
        k = 0.999999f;
    if (m_iActionSample >= 0)
        m_iActionVoice = SendSoundMsg2D(m_iActionSample, 1.0f, SOUND_PLAY, 1.0f - k, m_iActionVoice);
    if (m_fStageTimer >= 0.01f)
    {
        m_fStageTimer = 0.0f;
        const Vec3 v = body.m_velocity;
        const float speedNow = v.Length();
        if (speedNow > 0.0f && g_pSmokeEmitter)
        {
            const float travel = speedNow * dt;
            // Puffs fill the path of the step so that a fast flight leaves no gaps: a travel of 2
            // gives 6 puffs a third apart, the first half a unit behind. There is at least one, so
            // the spacing never divides by 0.
            const int32_t n = 1 + int32_t(2.5f * travel);
            const float spacing = travel / float(n);
            const Vec3 back = v * (-1.0f / speedNow);
            const Vec3 drift = v * -0.1f;
            for (int32_t j = 0; j < n; ++j)
                Smoke(g_pSmokeEmitter, body.m_pose.pos + back * ((float(j) + 1.5f) * spacing), drift, 0.8f, TRAIL_SMOKE);
        }
    }
}

// Pulls the body and the car together with equal and opposite forces while their ends are within 2
// units, and draws a beam between them.
void MovableObject::GrabCar(float dt)
{
    TRigidBody* car = LocalCarBody();
    TEffectManager* effects = TEffectManager::s_pInstance;
    if (!car || !effects)
        return;
    TRigidBody& body = *m_pBody;
    const float extent = kzGame::s_pLocalCar->m_Car.m_BodyDiameter;
    Vec3 c1, o1, c2, o2;
    // The first pair of points, c1 and o1, carries the force; the second, c2 and o2, is where the
    // beam is drawn.
    car->m_pose.TransformPoint(&c1, Vec3{0.0f, 0.0f, 1.2f * extent});
    body.m_pose.TransformPoint(&o1, Vec3{0.0f, 0.0f, -1.0f});
    car->m_pose.TransformPoint(&c2, Vec3{0.0f, 0.0f, 0.6f * extent});
    body.m_pose.TransformPoint(&o2, Vec3{0.0f, 0.0f, -0.8f});
    const Vec3 d = c1 - o1;
    const float dist = d.Length();
    // The slot is ours while its start count is the one we took it with.
    const bool ours = m_iEffectSlot >= 0 && effects->SlotSerial(m_iEffectSlot) == m_uEffectSerial;
    if (dist > 2.0f)
    {
        // A slot whose count has changed now holds another effect, which must not be killed from
        // here.
        if (ours)
            effects->Kill(m_iEffectSlot);
        m_iEffectSlot = -1;
        return;
    }
    if (!ours)
    {
        m_iEffectSlot = effects->Spawn(EFFECT_BEAM, c2, o2);
        m_uEffectSerial = m_iEffectSlot >= 0 ? effects->SlotSerial(m_iEffectSlot) : 0;
    }
    else
    {
        effects->SetEndpoints(m_iEffectSlot, c2, o2);
    }
    // The pull grows with distance: per unit of mass it is 15 at distance 1 and 60 at distance 2.
    // The return above keeps the divisor at 1 or more.
    const Vec3 f = d * (1.0f / (3.0f - dist) * body.m_mass * 30.0f);
    body.Wake();
    body.ClearForces();
    body.AddForceAtPoint(f, o1);
    body.IntegrateVelocity(dt);
    body.IntegratePose(dt);
    car->ClearForces();
    car->AddForceAtPoint(-f, c1);
    car->IntegrateVelocity(dt);
    car->IntegratePose(dt);
}

// Code 10: throws seven shrapnel pieces around itself. The blast is added before the pieces are
// made, which is why each is marked to ignore its first explosion hit.
void MovableObject::BigExplosion()
{
    const Vec3 position = m_pBody->m_pose.pos;
    if (g_pExplodeAnimManager)
        g_pExplodeAnimManager->SpawnBurst(position, 14.0f, 1);
    TDynamics::AddExplosion(position, 100.0f, 30000.0f, nullptr);
    for (int32_t i = 0; i < 7; ++i)
    {
        // Spaces the pieces evenly on a circle of radius 3.5, 0.7 above the centre; the first lies
        // straight along z.
        const float angle = float(i) / 7.0f * 2.0f * PI;
        const Vec3 at = position + Vec3{3.5f * std::sin(angle), 0.7f, 3.5f * std::cos(angle)};
        // The three results are thrown away, but the draws move the random generator on; without
        // them every later draw would differ.
        for (int j = 0; j < 3; ++j)
            (void)Spread(0.5f);
        const char* name = (rnd_Rand() & 1) ? "DingablesShrapnel1" : "DingablesShrapnel2";
        if (MovableObjectManager* manager = MovableObjectManager::s_pInstance)
            if (MovableObject* piece = manager->Spawn(TString(name), at, 1, m_iOwner))
            {
                // An age between -1.1 and -0.1, so the pieces do not all pass the age test of
                // TestTrigger together.
                piece->m_fAge = Spread(0.5f) - 0.6f;
                piece->m_bAwaitsLaunchBlast = 1;
            }
    }
    QueueForRemoval();
}

void MovableObject::ShrapnelFlight(float dt)
{
    TRigidBody& body = *m_pBody;
    // After 6 s a pending impact code no longer needs a hit: TestTrigger passes at a threshold of
    // -1.
    if (m_fAge > 6.0f)
        m_fNextThreshold = -1.0f;
    const float speed = body.m_velocity.Length();
    // Without a direction of flight there is no orientation to take: the piece keeps its own.
    if (speed > 0.0f)
    {
        const Vec3 f = body.m_velocity * (1.0f / speed);
        // The reference is taken off the vertical for a flight straight down as well as straight up:
        // the vertical itself would give no side axis.
        const Vec3 up = std::fabs(f.y) > 0.9f ? Vec3{0.0f, 0.0f, 1.0f} : UP;
        // The cross product is shorter than 1 unless the two are at right angles, so it is
        // normalized before it serves as an axis. Flight, s x flight and s then form a
        // right-handed set.
        Vec3 s = CrossProduct(f, up);
        vec3_NormalizeInPlace(s);
        Mat33 rows;
        rows.SetRow(0, f);
        rows.SetRow(1, CrossProduct(s, f));
        rows.SetRow(2, s);
        Pose pose = body.m_pose;
        quat_SetFromMat33(&pose.q, rows);
        body.SetPose(pose);
        body.IntegratePose(dt);
    }
    if (m_fStageTimer >= 0.01f)
    {
        m_fStageTimer = 0.0f;
        Smoke(g_pSmokeEmitter, body.m_pose.pos, UP, 0.8f, WHITE_SMOKE);
    }
}

void MovableObject::SteamJet()
{
    if (m_fStageTimer < 0.2f)
        return;
    m_fStageTimer = 0.0f;
    // All five draws are made in a fixed order before the water test, so a puff left out under
    // water does not shift the random sequence.
    const int32_t a = rnd_Rand() % 1000, b = rnd_Rand() % 1000, c = rnd_Rand() % 1000;
    const int32_t d = rnd_Rand() % 1000, e = rnd_Rand() % 1000;
    // Draws of 0 to 999 give about -6 to 6 sideways; the added 6 keeps the vertical speed from
    // going below 0.
    const Vec3 velocity{0.012f * float(a - 500), 0.012f * float(b - 500) + 6.0f, 0.012f * float(c - 500)};
    const Vec3 at = m_pBody->m_pose.pos + Vec3{0.012f * float(d - 500), 0.0f, 0.012f * float(e - 500)};
    const SpecialVolume* volumes = TDynamics::GetSpecialVolumes();
    const bool underwater = volumes && volumes->TestPoint(at, SPECVOL_WATER1) >= 0;
    if (!underwater)
        Smoke(g_pSmokeEmitter2, at, velocity, 7.0f, WHITE_SMOKE);
    if (m_fAge > 20.0f)
    {
        // Ends the stage by time. The trigger is raised directly because the pending code's own
        // test may not look at the threshold at all.
        m_fNextThreshold = -1.0f;
        m_bTrigger = 1;
        m_pBody->Wake();
    }
}
