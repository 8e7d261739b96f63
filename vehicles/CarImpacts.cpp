// The driver's side of car damage: this step's contacts turned into impacts, each impact's crush,
// bend, split, part damage and awards, the repair that undoes it for a charge, and the two power-up
// effects that act like impacts (blowing the body apart, swapping cars). Every change the replay
// must show again goes on the driver's impact, bend and split channels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Core/game/GameLevel.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "library/car/CarPowerTables.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/scene/HierarchyDamageHooks.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HierarchyToughness.h"
#include "vehicles/HumanDriver.h"

namespace
{
constexpr int32_t kMaxKeptContacts = 20;
constexpr int32_t kMaxUsedContacts = 6;
constexpr int32_t kMaxSubShapes = 20;
constexpr int32_t kMaxImpacts = 20;
// How near a contact point must be to a piece of the body's shape to be on it.
constexpr float kSubShapeReach = 0.05f;
// Two contacts on one piece whose normals agree this well are one impact along the line between.
constexpr float kPairCosine = 0.71f;
// A computer car whose last touch with another is older than this is not that car's doing.
constexpr float kContactMemory = 5.0f;
constexpr float kComputerCarsFactor = 0.1f;
constexpr float kSlowerFactor = 0.2f;
constexpr float kExplosionByPlayerFactor = 1.8f;
constexpr float kGraniteTaken = 0.2f;
constexpr float kGraniteDealt = 5.0f;
// Head-on: velocities this much opposed, both cars above this speed, the point in the front fifth.
constexpr float kHeadOnCosine = -0.7f;
constexpr float kHeadOnSpeed = 4.4f;
constexpr float kHeadOnFront = 0.8f;
// BlowApart's impact.
constexpr float kBlowApartStrength = 100000.0f;
constexpr float kBlowApartShard = 1000.0f;
// An instant repair is one very long step (the single-precision value the step takes).
constexpr float kInstantRepairStep = 1.0e12f;
// Points of part damage mended per second of repair.
constexpr float kRepairRate = 80.0f;
constexpr uint32_t kSoundFlags2D = 129;
constexpr uint32_t kBendRecordBytes = 32;

// The strongest contacts of this step, what each touches and whether it joined another; rebuilt by
// every ProcessContacts. One set for the program: impacts run one car at a time.
struct TKeptContact
{
    const TContactReport* report;
    int32_t subShapes[kMaxSubShapes];
    int32_t subShapeCount;
    bool paired;
};

struct TPairedImpact
{
    Vec3 pointA;
    Vec3 normal;
    float strength;
    Vec3 pointB;
};

struct TSingleImpact
{
    Vec3 point;
    Vec3 normal;
    float strength;
};

struct TImpactScratch
{
    TKeptContact contacts[kMaxKeptContacts];
    int32_t contactCount;
    TPairedImpact paired[kMaxImpacts];
    int32_t pairedCount;
    TSingleImpact single[kMaxImpacts];
    int32_t singleCount;
    // Set after grouping; only the first impact of a step may break bits loose.
    bool firstImpact;
};

TImpactScratch s_Scratch = {};

// The driver whose impact, repair or blast is running: a change record that fills up half way goes
// on its channel.
CarDriver* s_pRecordingDriver = nullptr;

class TRecordingScope
{
public:
    explicit TRecordingScope(CarDriver* driver) : m_pPrevious(s_pRecordingDriver) { s_pRecordingDriver = driver; }
    ~TRecordingScope() { s_pRecordingDriver = m_pPrevious; }
    TRecordingScope(const TRecordingScope&) = delete;
    TRecordingScope& operator=(const TRecordingScope&) = delete;

private:
    CarDriver* m_pPrevious;
};

bool Recording()
{
    return g_pReplayStream && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD;
}

int32_t Difficulty()
{
    const int32_t d = g_GameDataSettings.iDifficulty;
    return d >= 0 && d <= 2 ? d : 1;
}

PlayerInfo* LocalPlayer()
{
    return g_pBleakDB ? g_pBleakDB->FindLocalPlayer() : nullptr;
}

bool IsLocalDriver(const CarDriver* driver)
{
    return driver && static_cast<const CarDriver*>(kzGame::s_pLocalCar) == driver;
}

// A network game's rules hear of a car-to-car collision: the server of every one it simulates, a
// client only of its own car's, since the server refuses a report about two other players.
void TellNetGameOfCollision(CarDriver* self, CarDriver* other)
{
    NetGame* game = kzGame::s_pNetGame;
    if (game == nullptr || !g_GameDataSettings.bNetworkGame)
        return;
    const bool hosting = g_pNetManager != nullptr && g_pNetManager->IsHosting();
    if (hosting || IsLocalDriver(self) || IsLocalDriver(other))
        game->CarToCarCollision(self, other);
}

void Popup(const char* text)
{
    if (g_pHudMessages && text && *text)
        g_pHudMessages->AddPopupText(text);
}

// "<text>: <amount>", the charge of a weld or a repair.
void CostPopup(const TString& text, uint32_t amount)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s: %d", text.c_str(), int(amount));
    Popup(line);
}

float Toughness(const CarDriver& driver)
{
    return driver.m_Car.m_pHierarchy ? veh_GetToughness(*driver.m_Car.m_pHierarchy) : 1.0f;
}

float ArmourFactor(const TCar& car)
{
    return car_PowerTableEntry(g_ArmourTable, car.m_Upgrades[CAR_UPGRADE_ARMOUR].m_Level);
}

float OffensiveFactor(const TCar& car)
{
    return car_PowerTableEntry(g_OffensiveTable, car.m_Upgrades[CAR_UPGRADE_OFFENSIVE].m_Level);
}

uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The pieces of the body's shape that a contact point (model frame) lies on, at most max of them:
// the hull faces whose plane passes within reach of the point where the face's corners' box, grown by
// as much, holds it, numbered in face order; then the spheres whose surface is as near, numbered on
// from the faces.
int32_t CollectSubShapes(const TCollisionShape* shape, const Vec3& p, int32_t* out, int32_t max)
{
    if (!shape)
        return 0;
    int32_t count = 0;
    int32_t at = 0;
    for (int32_t f = 0; f < shape->m_faceCount && count < max; ++f, at = shape->NextFace(at))
    {
        const int32_t corners = shape->FaceCorners(at);
        const int32_t* indices = shape->FaceIndices(at);
        if (corners < 1)
            continue;
        const Vec3 n = shape->FaceNormal(at);
        const Vec3& first = shape->m_pVertices[indices[0]];
        if (std::fabs(DotProduct(p - first, n)) > kSubShapeReach)
            continue;
        Vec3 lo = first, hi = first;
        for (int32_t c = 1; c < corners; ++c)
        {
            const Vec3& v = shape->m_pVertices[indices[c]];
            lo = Vec3{std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
            hi = Vec3{std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
        }
        const bool inside = p.x >= lo.x - kSubShapeReach && p.x <= hi.x + kSubShapeReach &&
                            p.y >= lo.y - kSubShapeReach && p.y <= hi.y + kSubShapeReach &&
                            p.z >= lo.z - kSubShapeReach && p.z <= hi.z + kSubShapeReach;
        if (inside)
            out[count++] = f;
    }
    for (int32_t s = 0; s < shape->m_sphereCount && count < max; ++s)
    {
        const TCollisionSphere& sphere = shape->m_pSpheres[s];
        if (std::fabs((p - sphere.centre).Length() - sphere.radius) <= kSubShapeReach)
            out[count++] = shape->m_faceCount + s;
    }
    return count;
}

// The body's model pose as the last world step found it: where its contacts of that step were made.
// The step has moved the body on by its travel after the hit since (a fifth of a unit at crash
// speeds), which would put the points off the body.
Pose ContactModelPose(const TRigidBody& body)
{
    Pose out;
    rb_ModelPose(body.m_prevPose, body.m_centreOfMass, &out);
    return out;
}

// Steps 3 to 6 of the grouping: the strongest contacts above the body's mass, what each touches, and
// the impacts they make.
void GroupContacts(const TRigidBody& body)
{
    TImpactScratch& s = s_Scratch;
    s.contactCount = 0;
    s.pairedCount = 0;
    s.singleCount = 0;
    for (const TContactReport* r = body.m_pContactReports; r && s.contactCount < kMaxKeptContacts; r = r->next)
    {
        if (r->impulse > body.m_mass)
        {
            TKeptContact& k = s.contacts[s.contactCount++];
            k.report = r;
            k.subShapeCount = 0;
            k.paired = false;
        }
    }
    // Strongest first; equal ones keep the list's order.
    std::stable_sort(s.contacts, s.contacts + s.contactCount, [](const TKeptContact& a, const TKeptContact& b) {
        return a.report->impulse > b.report->impulse;
    });
    const int32_t used = std::min(s.contactCount, kMaxUsedContacts);
    const Pose frame = ContactModelPose(body);
    for (int32_t i = 0; i < used; ++i)
    {
        TKeptContact& k = s.contacts[i];
        Vec3 local;
        frame.InverseTransformPoint(&local, k.report->point);
        k.subShapeCount = CollectSubShapes(body.m_pShape, local, k.subShapes, kMaxSubShapes);
    }

    for (int32_t i = 0; i < used; ++i)
    {
        TKeptContact& a = s.contacts[i];
        for (int32_t si = 0; si < a.subShapeCount; ++si)
        {
            for (int32_t j = 0; j < used; ++j)
            {
                TKeptContact& b = s.contacts[j];
                if (j == i)
                    continue;
                for (int32_t sj = 0; sj < b.subShapeCount; ++sj)
                {
                    if (a.paired || b.paired || a.subShapes[si] != b.subShapes[sj] ||
                        DotProduct(a.report->normal, b.report->normal) <= kPairCosine || s.pairedCount >= kMaxImpacts)
                        continue;
                    s.paired[s.pairedCount++] = TPairedImpact{a.report->point, b.report->normal,
                                                              a.report->impulse + b.report->impulse, b.report->point};
                    a.paired = b.paired = true;
                }
            }
        }
    }
    for (int32_t i = 0; i < used && s.singleCount < kMaxImpacts; ++i)
    {
        const TKeptContact& k = s.contacts[i];
        if (!k.paired)
            s.single[s.singleCount++] = TSingleImpact{k.report->point, k.report->normal, k.report->impulse};
    }
}

// The bend's rotation (about y, then x, then z; a zero angle turns nothing) and the translation that
// keeps the pivot in place.
Mat34 BendMatrix(float a, float b, float c, const Vec3& pivot)
{
    Mat34 m;
    m.SetIdentity();
    if (b != 0.0f)
        m.RotateY(b);
    if (a != 0.0f)
        m.RotateX(a);
    if (c != 0.0f)
        m.RotateZ(c);
    Vec3 turned;
    pivot.Rotate(&turned, m.rot);
    m.pos = pivot - turned;
    return m;
}

// A car bent up or down at one end stands askew on its wheels: the pitch that brings the bent box's
// far bottom corner back level with the straight one.
float BendPitch(const THierarchyImpactResult& bend, const THierarchy& h)
{
    const Mat34 m = BendMatrix(bend.angleX, bend.angleY, bend.angleZ, bend.pivot);
    const Vec3& lo = h.m_BodyBoxMin;
    const Vec3& hi = h.m_BodyBoxMax;
    Vec3 moved;
    if (bend.pivot.z > bend.referenceZ && bend.angleX > 0.0f)
    {
        m.TransformPoint(&moved, Vec3{lo.x, lo.y, hi.z});
        const Vec3 d = moved - Vec3{lo.x, lo.y, lo.z};
        return std::atan2(d.y, d.z);
    }
    if (bend.pivot.z < bend.referenceZ && bend.angleX < 0.0f)
    {
        m.TransformPoint(&moved, Vec3{lo.x, lo.y, lo.z});
        const Vec3 d = moved - Vec3{lo.x, lo.y, hi.z};
        return -std::atan2(d.y, -d.z);
    }
    return 0.0f;
}

// The point lies in the front fifth of the car: beyond 0.8 of its collision box's forward end, in
// the car's own frame (the inverse of its model matrix).
bool InFrontFifth(const TCar& car, const Mat34& inverse, const Vec3& worldPoint)
{
    const TRigidBody* body = car.m_pBody;
    if (!body || !body->m_pShape)
        return false;
    Vec3 local;
    inverse.TransformPoint(&local, worldPoint);
    const AABox& box = body->m_pShape->m_localBox;
    return local.z > kHeadOnFront * (box.centre.z + box.half.z);
}

Mat34 InverseContactFrame(const TRigidBody& body)
{
    Mat34 m;
    ContactModelPose(body).GetMatrix(&m);
    m.GetRigidInverse(&m);
    return m;
}

Vec3 Unit(const Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}

// The damage award of an impact: damage x CAR_DAMAGE_CREDITS credits and damage x CAR_DAMAGE_TIME
// seconds.
void AwardDamage(PlayerInfo* player, int32_t damage)
{
    if (!player)
        return;
    player->AddCredits(damage * diff_Value(g_DifficultyTables.CarDamageCredits), false);
    player->AwardTime(int32_t(float(damage) * diff_Value(g_DifficultyTables.CarDamageTime)));
}

// What the body damage of every car hierarchy asks of the drivers: whether a network game runs, the
// body changes for the other players (through the machine's network node), and the change record of
// an impact that filled up on the way, which becomes one of the driver's impact records.
class TDriverDamageHooks final : public THierarchyDamageHooks
{
public:
    bool IsNetworkGame() override { return g_GameDataSettings.bNetworkGame; }
    void SendBodyChange(THierarchy& body, uint16_t code) override
    {
        if (g_pNetNode != nullptr)
            g_pNetNode->SendBodyChange(&body, code);
    }
    void WriteChangeRecord(THierarchy& body, const uint8_t* data, int32_t length) override
    {
        CarDriver* driver = s_pRecordingDriver;
        if (!driver || driver->m_Car.m_pHierarchy != &body || !Recording() || length < 0)
            return;
        const int32_t channel = driver->m_ReplayChannels[DRIVER_CHANNEL_IMPACT];
        uint8_t header[4];
        le_WriteU32(header, uint32_t(length));
        g_pReplayStream->BeginRecord(channel);
        g_pReplayStream->WriteData(header, sizeof header);
        g_pReplayStream->WriteData(data, uint32_t(length));
        g_pReplayStream->EndRecord();
    }
};

TDriverDamageHooks s_DamageHooks;

// Every field of the two cars but their replay identity (the client index and the channels stay with
// the object the stream calls).
void SwapCarState(TCar& a, TCar& b)
{
    using std::swap;
    swap(a.m_StepRemainder, b.m_StepRemainder);
    swap(a.m_bSparksThisFrame, b.m_bSparksThisFrame);
    swap(a.m_SampleLoop, b.m_SampleLoop);
    swap(a.m_SampleAux, b.m_SampleAux);
    swap(a.m_SampleFire, b.m_SampleFire);
    swap(a.m_OneShotSample, b.m_OneShotSample);
    swap(a.m_Voices, b.m_Voices);
    swap(a.m_bHorn, b.m_bHorn);
    swap(a.m_bSpikeGrind, b.m_bSpikeGrind);
    swap(a.m_ImpactBits, b.m_ImpactBits);
    swap(a.m_PlayerFlags, b.m_PlayerFlags);
    swap(a.m_ImpactMagnitude, b.m_ImpactMagnitude);
    swap(a.m_SurfaceSound, b.m_SurfaceSound);
    swap(a.m_MaxSkid, b.m_MaxSkid);
    swap(a.m_Steer, b.m_Steer);
    swap(a.m_Throttle, b.m_Throttle);
    swap(a.m_Brake, b.m_Brake);
    swap(a.m_Control3, b.m_Control3);
    swap(a.m_bHandbrake, b.m_bHandbrake);
    swap(a.m_bHandbrake2, b.m_bHandbrake2);
    swap(a.m_bAntenna, b.m_bAntenna);
    swap(a.m_pBody, b.m_pBody);
    swap(a.m_bOwnsBody, b.m_bOwnsBody);
    swap(a.m_bDeactivated, b.m_bDeactivated);
    swap(a.m_Upgrades, b.m_Upgrades);
    swap(a.m_bBuilt, b.m_bBuilt);
    swap(a.m_bHover, b.m_bHover);
    swap(a.m_bSpikes, b.m_bSpikes);
    swap(a.m_FoldAngle, b.m_FoldAngle);
    swap(a.m_SpikeExtension, b.m_SpikeExtension);
    swap(a.m_SpikeQuads, b.m_SpikeQuads);
    swap(a.m_bMortarTail, b.m_bMortarTail);
    swap(a.m_bRemote, b.m_bRemote);
    swap(a.m_bBrakeLightsOn, b.m_bBrakeLightsOn);
    swap(a.m_BrakeLightCount, b.m_BrakeLightCount);
    swap(a.m_BrakeLightSize, b.m_BrakeLightSize);
    swap(a.m_pBrakeLightTexture, b.m_pBrakeLightTexture);
    swap(a.m_pBrakeLights, b.m_pBrakeLights);
    swap(a.m_bDoorsOpen, b.m_bDoorsOpen);
    swap(a.m_DoorCount, b.m_DoorCount);
    swap(a.m_pDoors, b.m_pDoors);
    swap(a.m_BonnetCount, b.m_BonnetCount);
    swap(a.m_pBonnets, b.m_pBonnets);
    swap(a.m_pAntennaNodes, b.m_pAntennaNodes);
    swap(a.m_pAntenna, b.m_pAntenna);
    swap(a.m_IdleSpeed, b.m_IdleSpeed);
    swap(a.m_EngineReal2, b.m_EngineReal2);
    swap(a.m_EngineSpeed, b.m_EngineSpeed);
    swap(a.m_EngineReal3, b.m_EngineReal3);
    swap(a.m_EngineReal1, b.m_EngineReal1);
    swap(a.m_PowerScale, b.m_PowerScale);
    swap(a.m_GripScale, b.m_GripScale);
    swap(a.m_MaxEngineRpm, b.m_MaxEngineRpm);
    swap(a.m_WheelsTouching, b.m_WheelsTouching);
    swap(a.m_WheelsAttached, b.m_WheelsAttached);
    swap(a.m_WheelCount, b.m_WheelCount);
    swap(a.m_WheelWidth, b.m_WheelWidth);
    swap(a.m_pWheels, b.m_pWheels);
    swap(a.m_BodyNode, b.m_BodyNode);
    swap(a.m_BodyDiameter, b.m_BodyDiameter);
    swap(a.m_FireNodeCount, b.m_FireNodeCount);
    swap(a.m_pFireNodes, b.m_pFireNodes);
    swap(a.m_SmokeNodes, b.m_SmokeNodes);
    swap(a.m_LastSmoke, b.m_LastSmoke);
    swap(a.m_FlameNodes, b.m_FlameNodes);
    swap(a.m_LastFlame, b.m_LastFlame);
    swap(a.m_FlameBlocks, b.m_FlameBlocks);
    swap(a.m_pFreeFlames, b.m_pFreeFlames);
    swap(a.m_FlamesTaken, b.m_FlamesTaken);
    swap(a.m_pCurrentFlame, b.m_pCurrentFlame);
    swap(a.m_ActiveFlames, b.m_ActiveFlames);
    swap(a.m_GearCount, b.m_GearCount);
    swap(a.m_pGearRatios, b.m_pGearRatios);
    swap(a.m_FinalDrive, b.m_FinalDrive);
    for (int32_t i = 0; i < CAR_CURVE_COUNT; ++i)
        a.m_Curves[i].Swap(b.m_Curves[i]);
    swap(a.m_Gear, b.m_Gear);
    swap(a.m_Collision, b.m_Collision);
    swap(a.m_pShadow, b.m_pShadow);
    swap(a.m_NeutralRevs, b.m_NeutralRevs);
    swap(a.m_SteerMax, b.m_SteerMax);
    swap(a.m_SteerSpeedDep, b.m_SteerSpeedDep);
    swap(a.m_bCustomSteering, b.m_bCustomSteering);
    swap(a.m_pHierarchy, b.m_pHierarchy);
    swap(a.m_Damage, b.m_Damage);
    swap(a.m_WheelWear, b.m_WheelWear);
    swap(a.m_bStopDead, b.m_bStopDead);
    swap(a.m_bCustomGravity, b.m_bCustomGravity);
    swap(a.m_DampingScale, b.m_DampingScale);
    swap(a.m_StiffnessScale, b.m_StiffnessScale);
    swap(a.m_PopTimer, b.m_PopTimer);
    swap(a.m_bThrust, b.m_bThrust);
    swap(a.m_bWallRide, b.m_bWallRide);
    swap(a.m_bFullThrottle, b.m_bFullThrottle);
    swap(a.m_bNoBrakes, b.m_bNoBrakes);
    swap(a.m_bHoverAllowed, b.m_bHoverAllowed);
    swap(a.m_bSpikesAllowed, b.m_bSpikesAllowed);
    swap(a.m_bBent, b.m_bBent);
    swap(a.m_BendMatrix, b.m_BendMatrix);
    swap(a.m_BendPivot, b.m_BendPivot);
    swap(a.m_BendReferenceZ, b.m_BendReferenceZ);
    swap(a.m_BendAngles, b.m_BendAngles);
    swap(a.m_bSplit, b.m_bSplit);
    swap(a.m_SplitAxis, b.m_SplitAxis);
    swap(a.m_pSavedHierarchy, b.m_pSavedHierarchy);
    swap(a.m_pSecondHierarchy, b.m_pSecondHierarchy);
    swap(a.m_pSavedBody, b.m_pSavedBody);
    swap(a.m_pSecondBody, b.m_pSecondBody);
    swap(a.m_bMortarReleased, b.m_bMortarReleased);
    swap(a.m_LastVelocity, b.m_LastVelocity);
    swap(a.m_PrevGear, b.m_PrevGear);
    swap(a.m_bVisualsCurrent, b.m_bVisualsCurrent);
    swap(a.m_SkinFile, b.m_SkinFile);
    swap(a.m_Skins, b.m_Skins);
    swap(a.m_DescriptorName, b.m_DescriptorName);
}
}  // namespace

// --- the damage hooks, with the first driver -----------------------------------------------------

void veh_InstallDamageHooks()
{
    if (!g_pHierarchyDamageHooks)
        g_pHierarchyDamageHooks = &s_DamageHooks;
}

void veh_RemoveDamageHooks()
{
    if (g_pHierarchyDamageHooks == &s_DamageHooks)
        g_pHierarchyDamageHooks = nullptr;
}

// --- velocities entering the step ---------------------------------------------------------------

void CarDriver::KeepEnteringVelocity()
{
    if (!m_Car.m_pBody)
        return;
    m_EnteringVelocity[1] = m_EnteringVelocity[0];
    m_EnteringTime[1] = m_EnteringTime[0];
    m_EnteringVelocity[0] = m_Car.m_pBody->m_velocity;
    m_EnteringTime[0] = TDynamics::GetTime();
    m_EnteringCount = std::min(m_EnteringCount + 1, 2);
}

Vec3 CarDriver::GetEnteringVelocity() const
{
    // The step that made this step's contacts started at the last clock kept before the current one:
    // a driver that already updated in this step kept the current clock too.
    const float now = TDynamics::GetTime();
    for (int32_t i = 0; i < m_EnteringCount; ++i)
        if (m_EnteringTime[i] < now)
            return m_EnteringVelocity[i];
    return m_Car.m_pBody ? m_Car.m_pBody->m_velocity : Vec3{0.0f, 0.0f, 0.0f};
}

// --- contacts into impacts -----------------------------------------------------------------------

void CarDriver::ProcessContacts(float /*dt*/)
{
    TRigidBody* body = m_Car.m_pBody;
    if (!body || (body->m_hitKind != RB_HIT_CONTACT && body->m_hitKind != RB_HIT_EXPLOSION))
        return;
    const bool explosion = body->m_hitKind == RB_HIT_EXPLOSION;
    CarDriver* other = body->m_bHitByBody ? FindDriverByBody(body->m_pLastHitBy) : nullptr;
    if (other == this)
        other = nullptr;
    const float playerHit = g_DriverPlayerHitFactor[Difficulty()];

    float d = 1.0f;
    if (!other)
    {
        if (explosion)
            d = m_bIsPlayer ? 1.0f : kComputerCarsFactor;
        else if (!m_bIsPlayer)
        {
            if (m_TimeSinceContact > kContactMemory)
                d = kComputerCarsFactor;
            else if (m_pLastContact)
            {
                // Shortly after a touch, a computer car's crash is still the other car's doing.
                other = m_pLastContact;
                d = other->m_bIsPlayer ? playerHit : kComputerCarsFactor;
            }
        }
    }
    else
    {
        if (IsLocalDriver(this) || IsLocalDriver(other))
            m_bTouchedLocalPlayer = other->m_bTouchedLocalPlayer = 1;
        m_pLastContact = other;
        other->m_pLastContact = this;
        m_TimeSinceContact = 0.0f;
        other->m_TimeSinceContact = 0.0f;

        const bool otherFaster = explosion || other->GetEnteringVelocity().LengthSq() >= GetEnteringVelocity().LengthSq();
        if (otherFaster)
            d = OffensiveFactor(other->m_Car) * ArmourFactor(m_Car);
        else
            d = ArmourFactor(m_Car) * kSlowerFactor;
        if (!m_bIsPlayer)
        {
            if (!other->m_bIsPlayer)
                d *= kComputerCarsFactor;
            else if (otherFaster)
                d *= explosion ? kExplosionByPlayerFactor : playerHit;
            if (other->m_bIsPlayer)
                OnDamagedBy(other, d * body->m_hitImpulse, otherFaster);
        }
        d *= other->m_DamageDealtScale;
        if (m_bSwapOnContact)
        {
            m_bSwapOnContact = 0;
            SwapCars(other);
            // The reports belong to the body that went to the other driver, who meets them in its own
            // update: this touch's damage is the exchange.
            return;
        }
    }

    // A car whose toughness is not above 0 takes the damage as it comes.
    const float toughness = Toughness(*this);
    if (toughness > 0.0f)
        d /= toughness;
    if (other)
        d *= Toughness(*other);
    if (m_bSolidGranite)
        d *= kGraniteTaken;
    if (other && other->m_bSolidGranite)
        d *= kGraniteDealt;

    GroupContacts(*body);

    // Copied: an impact may split the car, which gives it new bodies.
    const Vec3 velocity = body->m_velocity;
    const float invMass = body->m_invMass;
    Mat34 pose;
    ContactModelPose(*body).GetMatrix(&pose);
    const TImpactScratch& s = s_Scratch;
    s_Scratch.firstImpact = true;
    for (int32_t i = 0; i < s.pairedCount; ++i)
    {
        const TPairedImpact& p = s.paired[i];
        HandleImpact(p.normal, p.pointA, p.pointB, true, velocity, pose, other, invMass * p.strength * d);
    }
    for (int32_t i = 0; i < s.singleCount; ++i)
    {
        const TSingleImpact& p = s.single[i];
        HandleImpact(p.normal, p.point, Vec3{0.0f, 0.0f, 0.0f}, false, velocity, pose, other,
                     invMass * p.strength * d);
    }
    // Once a step, not at every impact of it: a client's report is a guaranteed message.
    if (other != nullptr && !explosion && s.pairedCount + s.singleCount > 0)
        TellNetGameOfCollision(this, other);
}

// --- one impact ----------------------------------------------------------------------------------

void CarDriver::HandleImpact(const Vec3& normal, const Vec3& pointA, const Vec3& pointB, bool hasPointB,
                             const Vec3& velocity, const Mat34& pose, CarDriver* other, float strength)
{
    if (m_bIgnoreImpacts)
        return;
    TCar& car = m_Car;
    THierarchy* h = car.m_pHierarchy;
    const bool explosion = car.m_pBody && car.m_pBody->m_hitKind == RB_HIT_EXPLOSION;
    const bool recording = Recording();
    TRecordingScope scope(this);

    // The crush.
    THierarchyImpactResult* request = nullptr;
    if (!car.m_bSplit && h)
    {
        const int32_t mode = recording ? HIE_RECORD : HIE_RECORD_NONE;
        const bool allowDetach = recording || s_Scratch.firstImpact;
        request = hasPointB ? h->ApplySweptImpact(pointA, pointB, normal, strength, velocity, pose,
                                                  HIE_DETACH_BY_THRESHOLD, mode, allowDetach)
                            : h->ApplyImpact(pointA, normal, strength, velocity, pose, HIE_DETACH_BY_THRESHOLD, mode,
                                             allowDetach);
        if (recording)
            WriteImpactRecord();
        car.UpdateDetachedParts();
    }
    s_Scratch.firstImpact = false;

    // The bend, once until the repair.
    if (request && h && h->m_BendPending && h->m_bCanBend && !car.m_bBent)
    {
        TRigidBody* body = car.m_pBody;
        TCollisionShape* straight = h->m_pBendShapes[0];
        TCollisionShape* bent = h->m_pBendShapes[1];
        if (body && body->m_pShape && straight && bent)
        {
            // The bend shapes come without the wheels' suspension probes; they get the body's once.
            const TCollisionShape& own = *body->m_pShape;
            if (straight->m_probeCount == 0 && bent->m_probeCount == 0 && own.m_probeCount > 0)
            {
                for (TCollisionShape* shape : {straight, bent})
                    for (int32_t p = 0; p < own.m_probeCount; ++p)
                        shape->AddProbe(own.m_pVertices[own.m_pProbes[p].a], own.m_pVertices[own.m_pProbes[p].b]);
            }
            if (!h->m_pKeptShape)
                h->m_pKeptShape = body->m_pShape;
            body->m_pShape = bent;
            bent->Bend(request->angleX, request->angleY, request->angleZ, request->pivot, request->referenceZ, *straight);
        }
        car.Bend(request->angleX, request->angleY, request->angleZ, request->pivot, request->referenceZ, true);
        const float angles[3] = {request->angleX, request->angleY, request->angleZ};
        WriteBendRecord(DRIVER_BEND_BEND, angles, request->pivot, request->referenceZ);
        if (g_pNetNode != nullptr)
        {
            const float change[7] = {angles[0],        angles[1],        angles[2],         request->pivot.x,
                                     request->pivot.y, request->pivot.z, request->referenceZ};
            g_pNetNode->SendPivotChange(this, uint8_t(DRIVER_BEND_BEND), change);
        }

        const float pitch = request->angleX != 0.0f ? BendPitch(*request, *h) : 0.0f;
        if (pitch != 0.0f && car.m_pBody)
        {
            Pose p = car.m_pBody->m_pose;
            Vec3 lateral;
            p.Rotate(&lateral, Vec3{1.0f, 0.0f, 0.0f});
            p.q.RotateUnitAxis(lateral, pitch);
            car.m_pBody->SetPose(p);
        }
    }

    // The split: the car is then wasted.
    if (request && h && h->m_SplitPending && h->m_bCanSplit && !car.m_bSplit)
    {
        const int32_t axis = request->splitAxis;
        car.Split(axis);
        WriteSplitRecord(DRIVER_SPLIT_SPLIT, axis);
    }

    // The parts.
    Mat34 inverse;
    pose.GetRigidInverse(&inverse);
    Vec3 localPoint, localNormal;
    inverse.TransformPoint(&localPoint, pointA);
    inverse.RotateVector(&localNormal, normal);
    const int32_t before = car.GetHealthPercent();
    car.ApplyImpactDamage(localPoint, localNormal, strength);
    const int32_t after = car.GetHealthPercent();
    const int32_t damage = before - after;

    // The awards, to the player who did it: speeds as the cars came into the step that hit.
    if (damage > 0 && other && other->m_bIsPlayer)
    {
        const Vec3 own = GetEnteringVelocity();
        const Vec3 theirs = other->GetEnteringVelocity();
        if (explosion || theirs.LengthSq() >= own.LengthSq())
        {
            PlayerInfo* player = LocalPlayer();
            AwardDamage(player, damage);
            const bool headOn = !explosion && DotProduct(Unit(own), Unit(theirs)) < kHeadOnCosine &&
                                InFrontFifth(car, inverse, pointA) && other->m_Car.m_pBody &&
                                InFrontFifth(other->m_Car, InverseContactFrame(*other->m_Car.m_pBody), pointA) &&
                                own.Length() > kHeadOnSpeed && theirs.Length() > kHeadOnSpeed;
            if (headOn)
            {
                AwardDamage(player, damage);
                Popup(GetBonusString(CAR_BONUS_HEADON).c_str());
            }
            if (after == 0)
            {
                car.m_Damage.m_DamageFlags |= 2u;
                car.m_Damage.m_DamageSource = other;
                if (!g_GameDataSettings.bNetworkGame)
                {
                    if (player)
                    {
                        player->AddCredits(diff_Value(g_DifficultyTables.CarWasteCredits), false);
                        player->AwardTime(diff_Value(g_DifficultyTables.CarWasteTime));
                    }
                    Popup(GetBonusString(CAR_BONUS_WASTED).c_str());
                }
            }
        }
    }
}

// --- the power-up effects ------------------------------------------------------------------------

void CarDriver::BlowApart()
{
    TCar& car = m_Car;
    THierarchy* h = car.m_pHierarchy;
    TRigidBody* body = car.m_pBody;
    if (!h || !body)
        return;
    const bool recording = Recording();
    TRecordingScope scope(this);
    Mat34 pose;
    body->m_modelPose.GetMatrix(&pose);
    h->ApplyImpact(body->m_pose.pos, Vec3{0.0f, 1.0f, 0.0f}, kBlowApartStrength,
                   Vec3{kBlowApartShard, kBlowApartShard, kBlowApartShard}, pose, HIE_DETACH_OR_CHANCE,
                   recording ? HIE_RECORD : HIE_RECORD_NONE, true);
    if (recording)
        WriteImpactRecord();
}

void CarDriver::SwapCars(CarDriver* other)
{
    if (!other || other == this)
        return;
    THierarchy* const mine = m_Car.m_pHierarchy;
    THierarchy* const theirs = other->m_Car.m_pHierarchy;
    SwapCarState(m_Car, other->m_Car);
    // The players' records name their vehicles' models.
    if (g_pBleakDB)
    {
        for (void* p : g_pBleakDB->m_Players)
        {
            auto* player = static_cast<PlayerInfo*>(p);
            if (!player)
                continue;
            if (player->m_pVehicle == this && player->m_pVehicleHierarchy == mine)
                player->m_pVehicleHierarchy = m_Car.m_pHierarchy;
            else if (player->m_pVehicle == other && player->m_pVehicleHierarchy == theirs)
                player->m_pVehicleHierarchy = other->m_Car.m_pHierarchy;
        }
    }
    std::swap(m_EnteringVelocity, other->m_EnteringVelocity);
    std::swap(m_EnteringTime, other->m_EnteringTime);
    std::swap(m_EnteringCount, other->m_EnteringCount);
}

// --- repair --------------------------------------------------------------------------------------

void CarDriver::Repair(float dt, bool charge, bool instant)
{
    static bool s_bSamplesLooked = false;
    static int32_t s_RepairSample = -1;
    static int32_t s_RepairFailSample = -1;
    static int32_t s_RepairVoice = -1;
    if (!s_bSamplesLooked)
    {
        s_RepairSample = Sound_FindSample("REPAIR");
        s_RepairFailSample = Sound_FindSample("REPAIRFAIL");
        s_bSamplesLooked = true;
    }

    if (instant)
        dt = kInstantRepairStep;
    m_RepairTime += dt;
    const bool local = IsLocalDriver(this);
    charge = charge && local;
    const bool free = m_bFreeRepair != 0;
    PlayerInfo* player = LocalPlayer();
    TCar& car = m_Car;
    const bool recording = Recording();
    TRecordingScope scope(this);

    // The weld.
    if (car.m_bSplit)
    {
        car.Unsplit();
        // The other machines weld their copy too.
        if (g_pNetNode != nullptr)
            g_pNetNode->SendSplitState(this, 0xFF);
        if (charge && !free)
        {
            if (player)
                player->SpendCredits(DRIVER_WELD_COST);
            CostPopup(GetBonusString(CAR_BONUS_WELDCOST), DRIVER_WELD_COST);
        }
        else if (free && charge)
            Popup(GetBonusString(CAR_BONUS_FREEWELD).c_str());
        WriteSplitRecord(DRIVER_SPLIT_JOIN, 0);
    }

    // The unbend.
    if (car.m_bBent)
    {
        // Copies: the unbend stores its own (negated) bend over them.
        const float angles[3] = {car.m_BendAngles[0], car.m_BendAngles[1], car.m_BendAngles[2]};
        const Vec3 pivot = car.m_BendPivot;
        const float referenceZ = car.m_BendReferenceZ;
        WriteBendRecord(DRIVER_BEND_UNBEND, angles, pivot, referenceZ);
        car.Unbend(angles[0], angles[1], angles[2], pivot, referenceZ);
        THierarchy* h = car.m_pHierarchy;
        if (h && h->m_pKeptShape)
        {
            if (car.m_pBody)
                car.m_pBody->m_pShape = h->m_pKeptShape;
            h->m_pKeptShape = nullptr;
        }
    }

    car.UpdateWheelMisalignment();

    // The body, then the parts: all of them once the body is whole.
    bool restored = true;
    if (THierarchy* h = car.m_pHierarchy)
    {
        const int32_t mode = recording ? HIE_RECORD : HIE_RECORD_NONE;
        restored = h->Repair(dt, mode);
        if (recording)
            WriteImpactRecord();
        if (instant)
        {
            restored = h->Repair(dt, mode);
            if (recording)
                WriteImpactRecord();
        }
    }
    int32_t* parts = car.m_Damage.m_PartDamage;
    uint32_t total = 0;
    if (restored)
    {
        for (int32_t i = 0; i < CAR_PART_COUNT; ++i)
        {
            total += uint32_t(std::max(parts[i], 0));
            parts[i] = 0;
        }
        m_RepairState = 0;
        car.m_Damage.m_DamageEventCount = 0;
    }
    else
    {
        const int32_t r = int32_t(dt * kRepairRate);
        for (int32_t i = 0; i < CAR_PART_COUNT; ++i)
        {
            if (parts[i] > r)
            {
                parts[i] -= r;
                total += uint32_t(r);
            }
            else
            {
                total += uint32_t(std::max(parts[i], 0));
                parts[i] = 0;
            }
        }
    }

    if (charge && !free && total > 0)
    {
        const uint32_t cost = total * uint32_t(diff_Value(g_DifficultyTables.RepairCost));
        if (player)
            player->SpendCredits(cost);
        const TString& text = GetBonusString(CAR_BONUS_REPAIRCOST);
        if (text.IsEmpty())
            dbg_Printf("Big time error, repair cost string was not found!\n");
        else
            CostPopup(text, cost);
    }
    else if (free && total > 0 && charge && g_pHudMessages)
        Popup(GetBonusString(CAR_BONUS_FREEREPAIR).c_str());

    if (local)
        s_RepairVoice = SendSoundMsg2D(restored ? s_RepairFailSample : s_RepairSample, 1.0f, kSoundFlags2D, 0.0f,
                                       s_RepairVoice);

    car.m_Damage.m_bWasted = 0;
    car.CheckWasted();
    car.RepairDoorsAndBonnets();
}

// --- the replay's event records ------------------------------------------------------------------

void CarDriver::WriteImpactRecord()
{
    if (!Recording())
        return;
    const int32_t length = THierarchy::GetChangeRecordLength();
    uint8_t header[4];
    le_WriteU32(header, uint32_t(length > 0 ? length : 0));
    g_pReplayStream->BeginRecord(m_ReplayChannels[DRIVER_CHANNEL_IMPACT]);
    g_pReplayStream->WriteData(header, sizeof header);
    if (length > 0)
        g_pReplayStream->WriteData(THierarchy::GetChangeRecord(), uint32_t(length));
    g_pReplayStream->EndRecord();
}

void CarDriver::WriteBendRecord(int32_t kind, const float angles[3], const Vec3& pivot, float referenceZ)
{
    if (!Recording())
        return;
    uint8_t bytes[kBendRecordBytes];
    const uint32_t words[8] = {uint32_t(kind),    FloatBits(angles[0]), FloatBits(angles[1]), FloatBits(angles[2]),
                               FloatBits(pivot.x), FloatBits(pivot.y),  FloatBits(pivot.z),  FloatBits(referenceZ)};
    for (int32_t i = 0; i < 8; ++i)
        le_WriteU32(bytes + 4 * i, words[i]);
    g_pReplayStream->WriteRecord(m_ReplayChannels[DRIVER_CHANNEL_BEND], bytes, sizeof bytes);
}

void CarDriver::WriteSplitRecord(int32_t kind, int32_t axis)
{
    if (!Recording())
        return;
    uint8_t bytes[8];
    le_WriteU32(bytes, uint32_t(kind));
    le_WriteU32(bytes + 4, uint32_t(axis));
    g_pReplayStream->WriteRecord(m_ReplayChannels[DRIVER_CHANNEL_SPLIT], bytes, kind == DRIVER_SPLIT_SPLIT ? 8u : 4u);
}
