#pragma once
// The car: one rigid body carrying a model hierarchy, wheels on suspension, an engine with a gearbox
// and eight response curves, brake lights, doors and bonnets, fire and exhaust points, skins and the
// damage state. Built from its descriptor; stepped by its driver in logic steps of 0.04 s (the car
// integrates its own body in sub-steps of 0.004 s) and drawn between them.
//
// The fields are public: the drivers, the cameras, the sound and the network read and write them.
#include <cstdint>

#include "library/car/CarDamage.h"
#include "library/car/CarParts.h"
#include "library/car/TCarDescriptor.h"
#include "library/car/TCarSkins.h"
#include "library/car/TCarWheel.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "library/math/Math_Function.h"
#include "library/math/MathTypes.h"
#include "library/scene/TFlameEmitter.h"

class TArticulatedBody;
class TCarShadowBase;
class TConstraint;
class THierarchy;
class TRigidBody;
class TSprite;
class TSpringNet;
struct TSpringNode;
struct TSurfaceAttribute;
struct TTextureRecord;

// Fixed sub-step of the car's own integration, and its inverse as the car writes it.
constexpr float CAR_SUBSTEP = 0.004f;
constexpr float CAR_SUBSTEP_INV = 249.99998f;
constexpr int32_t CAR_VOICE_COUNT = 12;
// m_Voices slot of the fire sound.
constexpr int32_t CAR_VOICE_FIRE = 11;
constexpr int32_t CAR_ANTENNA_NODES = 5;
constexpr int32_t CAR_BOTTLE_FLAMES_PER_BLOCK = 5;

// m_ImpactBits.
constexpr uint32_t CAR_IMPACT_LIGHT = 1;
constexpr uint32_t CAR_IMPACT_SMALL = 2;
constexpr uint32_t CAR_IMPACT_MEDIUM = 4;
constexpr uint32_t CAR_IMPACT_HEAVY = 8;
constexpr uint32_t CAR_IMPACT_WASTED = 16;

// States of a fire-smoke node (the colour word of its flame).
constexpr int32_t CAR_FIRE_NONE = -1;
constexpr int32_t CAR_FIRE_DARK_SMOKE = 0x383838;
constexpr int32_t CAR_FIRE_LIGHT_SMOKE = 0xB8B8B8;

// A record of the first replay channel: the wheel index, with this bit when it was put back.
constexpr uint32_t CAR_REPLAY_WHEEL_BACK = 0x8000u;
constexpr uint32_t CAR_REPLAY_WHEEL_MASK = 0x7FFFu;

// Kinds of TCar::ApplyBend.
enum : int32_t
{
    CARBEND_PLAIN = 0,
    CARBEND_DAMAGING = 1,
    CARBEND_UNDO = 2,
};

// The break settings of a door or bonnet hinge: the impulse and the stretch that tear it off.
constexpr float CAR_HINGE_BREAK_IMPULSE = 1000.0f;
constexpr float CAR_HINGE_BREAK_DISTANCE = 0.2f;

// Upgrade tracks.
enum : int32_t
{
    CAR_UPGRADE_ARMOUR = 0,
    CAR_UPGRADE_POWER = 1,
    CAR_UPGRADE_OFFENSIVE = 2,
    CAR_UPGRADE_COUNT = 3,
};

struct TCarUpgrade
{
    int32_t m_Level;
    int32_t m_Slots;
    int32_t m_Maximum;
};

struct TCarBrakeLight
{
    int32_t m_Node;
    // The node's translation at load, in the model frame.
    Vec3 m_Position;
    TSprite* m_pSprite;
};

// A door or a bonnet: hung on two hinges once it is knocked loose.
struct TCarHingedPart
{
    TConstraint* m_pHinges[2];
    int32_t m_PivotNode;
    uint8_t m_bLoose;
    uint8_t m_bBroken;
};

// A flame of the flame drawer: its colour word is the state of the point it burns at (-1 nothing,
// 0x383838 dark smoke, 0xB8B8B8 light smoke); a dark one draws the flame's sprite.
using TCarFlame = FlameRecord;

struct TCarFireNode
{
    int32_t m_Node;
    // -1 when no effect runs at the node.
    int32_t m_Effect;
    TCarFlame m_Flame;
    float m_Age;
};

// A flame where a thrown bottle burst on the car; records sit in the active ring or the free list.
struct TCarBottleFlame
{
    TCarFlame m_Flame;
    // In the frame of the body's centre-of-mass pose.
    Vec3 m_Point;
    float m_Life;
    TCarBottleFlame* m_pNext;
    TCarBottleFlame* m_pPrev;
};

// The body's strongest contact of the last world step.
struct TCarCollisionState
{
    float m_HitImpulse;
    Vec3 m_HitNormal;
    TSurfaceAttribute* m_pSurface;
};

// Two polygons of four vertices: position, a second vector, colour, texture coordinate.
struct TCarSpikeVertex
{
    Vec3 m_Position;
    Vec3 m_Normal;
    uint32_t m_Colour;
    float m_UV[2];
};

struct TCarSpikeSet
{
    TCarSpikeVertex m_Vertices[2][4];
};

class TCar : public TReplayClient
{
public:
    // Builds the car from its descriptor; remote becomes m_bRemote. A broken descriptor raises the
    // fatal error naming it and no car is made.
    TCar(const char* descriptorName, bool remote);
    ~TCar() override;
    TCar(const TCar&) = delete;
    TCar& operator=(const TCar&) = delete;

    // --- life ---
    void Reset();
    void ClearControls();
    void HoverOn() { m_bHover = 1; }
    void HoverOff() { m_bHover = 0; }
    void SpikesOn() { m_bSpikes = 1; }
    void SpikesOff() { m_bSpikes = 0; }
    int32_t GetWheelPart(int32_t wheel) const;

    // --- skins (forwarded to the list) ---
    int32_t LoadSkins();
    const TCarSkin& GetCurrentTexturePack() const { return m_Skins.GetCurrentTexturePack(); }
    int32_t AddSkin(const char* prefix, const char* displayName) { return m_Skins.AddSkin(prefix, displayName); }
    int32_t RemoveCurrentSkin() { return m_Skins.RemoveCurrentSkin(); }

    // --- damage (forwarded to the damage state with this car's wheels) ---
    void DamagePartScaled(int32_t part, float amount, float factor);
    void AddPartDamage(int32_t part, int32_t damage);
    void UpdateWheelMisalignment();
    int32_t GetHealthPercent() { return m_Damage.GetHealthPercent(); }
    // An impact at the point of the car frame (the normal is not used): the struck face's clauses,
    // then the wasted check. True when the car became wasted.
    bool ApplyImpactDamage(const Vec3& point, const Vec3& normal, float amount);
    // Every part a random amount between low and high; true when the car became wasted.
    bool DamageAllParts(int32_t low, int32_t high);
    // Wheels off or back on, then: a car whose parts now waste it explodes, sheds wheels and burns
    // (true); otherwise the engine's smoke follows its damage.
    bool CheckWasted();
    // Wheels whose part is past 80 come off; the others are put back.
    void UpdateWheelAttachment();
    // Each wheel comes off with a chance of 15 in 100.
    void ShedWheelsWhenWasted();
    // A detachable wheel flies off on its own body; put back, the body leaves the world again (never
    // on a wasted car). Both are recorded on the first replay channel.
    void DetachWheel(int32_t wheel);
    void ReattachWheel(int32_t wheel);

    // --- physics and frame ---
    void StepDynamics(float dt);
    void Update(float dt);
    // In place of Update while the network places the body: wheels, spin, steering and surface
    // effects follow the received motion; the body's pose and velocity are left as they are.
    void UpdateRemote(float dt);
    void UpdateVisuals(float dt, float f, float c);
    void Draw(bool lightsAndShadows);

    // --- breakage: doors and bonnets, bends, splits, placement ---
    // Hangs the part on its two hinges, both breakable.
    void HingePart(TCarHingedPart& part);
    // Opens closed doors or closes open ones (every intact door hangs while they are open).
    bool ToggleDoors(int32_t ignored);
    void OpenDoors();
    void CloseDoors();
    // After an impact: doors and bonnets the crush knocked loose hang on their hinges.
    void UpdateDetachedParts();
    void RepairDoorsAndBonnets();
    // Bends the body beyond the pivot once until it is unbent (damaging: every part takes 10 to 40);
    // unbending turns it back by the negated angles.
    void Bend(float angleX, float angleY, float angleZ, const Vec3& pivot, float referenceZ, bool damaging);
    void Unbend(float angleX, float angleY, float angleZ, const Vec3& pivot, float referenceZ);
    // type: CARBEND_PLAIN, CARBEND_DAMAGING or CARBEND_UNDO.
    void ApplyBend(float angleX, float angleY, float angleZ, const Vec3& pivot, float referenceZ, int32_t type);
    // Whether a point of the model frame lies on the side that the bend (the last one applied) turns:
    // beyond the pivot, away from the reference end.
    bool IsOnBentSide(const Vec3& modelPoint) const;
    // Every wheel back on its offset node, without the askew turns of a bend.
    void ResetWheelMounts();
    void FollowWheelMounts(float step, bool reset);
    // Two halves along x (left, right) or z (front, rear), each with a body of half the mass: the
    // car is then wasted. SplitBody does it without the damage; Unsplit makes the car whole again.
    // Any other axis, or a car that is split already, is left as it is.
    void Split(int32_t axis);
    void SplitBody(int32_t axis);
    void Unsplit();
    // Places the car at rest; doors and bonnets that hang go on hanging at the new place.
    void SetPose(const Pose& pose);
    // Out of the world and back: hanging parts are fixed back while the car is out and hung again
    // when it returns; a fitted tail is let go.
    void Deactivate();
    void Activate();

    // --- attachments and accessors ---
    void EmitRearBurst(const Vec3& velocity);
    float GetEngineRpm() { return GetEngineRpmAtGear(m_Gear); }
    float GetEngineRpmAtGear(int32_t gear);
    void GetCollisionState(TCarCollisionState* out) const { *out = m_Collision; }
    Vec3 GetWheelContactNormal() const;
    static void ForgetBodyEverywhere(TRigidBody* body);
    void ForgetBody(TRigidBody* body);
    void SetSteerMaxAngle(float degrees);
    void SetSteerSpeedDependency(float value);
    void LinkFlameBlock(TCarBottleFlame* block, TCarBottleFlame** freeHead);
    // The garage screen's car: the body and the wheels at the body's pose scaled by scale, the
    // renderer's state kept; then the hierarchy's animators run.
    void DrawForDisplay(float scale);

    // Fire nodes, bottle flames and the towed mortar tail.
    void StartFireNode(int32_t colour, int32_t node);
    void StopFireNode(int32_t node);
    void DouseFiresInWater();
    void AddBottleFlame(const Vec3& hitPoint);
    void RemoveBottleFlame(TCarBottleFlame* flame);
    // The fire's loop fades out; the handle takes the sound's answer.
    void StopFireVoice();
    void UpdateFlames(float dt, float gameTime);
    void StepMortarTail(float dt);
    void InterpolateMortarTail(float f);
    void DrawMortarTail();
    void ReleaseMortarTail();
    void FitMortarTail();
    void UnfitMortarTail();
    // The tail's assets, loaded for the player's car and freed with its driver.
    void LoadMortarTail();
    void FreeMortarTail();
    // The bottle-flame ring: a record made the newest (the oldest active one when none is free,
    // writing its removal record when recordReuse), or null when the car has no records; and one
    // record unlinked back to the free list without a record.
    TCarBottleFlame* TakeBottleFlame(bool recordReuse);
    void UnlinkBottleFlame(TCarBottleFlame* flame);

    // TReplayClient.
    void OnReplayModeChanged(int32_t newMode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;

    // --- class-wide ---
    static TPtrList s_LiveCars;  // TCar*
    static int32_t s_LiveCount;
    static TTextureRecord* s_pFlareTexture;

    // --- fields, in the order the other modules know them ---
    int32_t m_ReplayClientId = -1;
    float m_StepRemainder = 0.0f;
    uint8_t m_bSparksThisFrame = 0;
    int32_t m_SampleLoop = -1;
    int32_t m_SampleAux = -1;
    int32_t m_SampleFire = -1;
    int32_t m_OneShotSample = -1;
    int32_t m_Voices[CAR_VOICE_COUNT] = {};
    uint8_t m_bHorn = 0;
    uint8_t m_bSpikeGrind = 0;
    uint32_t m_ImpactBits = 0;
    int32_t m_PlayerFlags[4] = {};
    float m_ImpactMagnitude = 0.0f;
    int32_t m_SurfaceSound = -1;
    float m_MaxSkid = 0.0f;

    // Controls, written by the driver before the update.
    float m_Steer = 0.0f;
    float m_Throttle = 0.0f;
    float m_Brake = 0.0f;
    float m_Control3 = 0.0f;
    uint8_t m_bHandbrake = 0;
    // The wheel-spin input: driven wheels keep their drive while they slip and grip less.
    uint8_t m_bHandbrake2 = 0;
    // Storage only: no descriptor item sets it.
    uint8_t m_bAntenna = 0;

    TRigidBody* m_pBody = nullptr;
    uint8_t m_bOwnsBody = 0;
    uint8_t m_bDeactivated = 0;
    TCarUpgrade m_Upgrades[CAR_UPGRADE_COUNT] = {};
    uint8_t m_bBuilt = 0;
    uint8_t m_bHover = 0;
    uint8_t m_bSpikes = 0;
    float m_FoldAngle = 0.0f;
    float m_SpikeExtension = 0.0f;
    // [0] for wheels with negative mount x, [1] for positive.
    TCarSpikeSet m_SpikeQuads[2] = {};
    uint8_t m_bMortarTail = 0;
    uint8_t m_bRemote = 0;

    uint8_t m_bBrakeLightsOn = 0;
    int32_t m_BrakeLightCount = 0;
    float m_BrakeLightSize = 0.0f;
    TTextureRecord* m_pBrakeLightTexture = nullptr;
    TCarBrakeLight* m_pBrakeLights = nullptr;

    uint8_t m_bDoorsOpen = 0;
    int32_t m_DoorCount = 0;
    TCarHingedPart* m_pDoors = nullptr;
    int32_t m_BonnetCount = 0;
    TCarHingedPart* m_pBonnets = nullptr;

    TSpringNode* m_pAntennaNodes = nullptr;
    TSpringNet* m_pAntenna = nullptr;

    // rad/s.
    float m_IdleSpeed = 0.0f;
    float m_EngineReal2 = 0.0f;
    float m_EngineSpeed = 0.0f;
    float m_EngineReal3 = 0.0f;
    float m_EngineReal1 = 0.0f;
    float m_PowerScale = 1.0f;
    float m_GripScale = 1.0f;
    float m_MaxEngineRpm = 8000.0f;

    int32_t m_WheelsTouching = 0;
    int32_t m_WheelsAttached = 0;
    int32_t m_WheelCount = 0;
    float m_WheelWidth = 0.0f;
    TCarWheel* m_pWheels = nullptr;
    int32_t m_BodyNode = -1;
    float m_BodyDiameter = 0.0f;

    int32_t m_FireNodeCount = 0;
    TCarFireNode* m_pFireNodes = nullptr;
    int32_t m_SmokeNodes[2] = {-1, -1};
    float m_LastSmoke[2] = {};
    int32_t m_FlameNodes[2] = {-1, -1};
    float m_LastFlame[2] = {};

    // Bottle flames: blocks of five records, the free list, the active ring.
    TPtrList m_FlameBlocks;  // TCarBottleFlame[5] each
    TCarBottleFlame* m_pFreeFlames = nullptr;
    int32_t m_FlamesTaken = 0;
    TCarBottleFlame* m_pCurrentFlame = nullptr;
    int32_t m_ActiveFlames = 0;

    // Index 0 reverse, 1 neutral (ratio 0), 2 and up forward.
    int32_t m_GearCount = 0;
    float* m_pGearRatios = nullptr;
    float m_FinalDrive = 0.0f;
    // 1 engine torque / rpm; 2 grip / slip ratio; 3 camber-thrust load factor / suspension force;
    // 4 camber thrust / camber degrees; 5 grip factor / camber degrees; 6 and 7 air resistance / km/h;
    // 8 loaded, unused. Index 0 holds curve 1.
    Math_Function m_Curves[CAR_CURVE_COUNT];
    int32_t m_Gear = 1;

    TCarCollisionState m_Collision = {};
    TCarShadowBase* m_pShadow = nullptr;
    // Engine speed carried through neutral, in units of 900.
    float m_NeutralRevs = 0.0f;
    float m_SteerMax = 1.0f;
    float m_SteerSpeedDep = 1.0f;
    uint8_t m_bCustomSteering = 0;
    THierarchy* m_pHierarchy = nullptr;

    TCarDamage m_Damage;
    float m_WheelWear[4] = {};
    uint8_t m_bStopDead = 0;
    uint8_t m_bCustomGravity = 0;
    float m_DampingScale = 1.0f;
    float m_StiffnessScale = 1.0f;
    // Seconds since the last upward kick; -1 off.
    float m_PopTimer = -1.0f;
    uint8_t m_bThrust = 0;
    uint8_t m_bWallRide = 0;
    uint8_t m_bFullThrottle = 0;
    uint8_t m_bNoBrakes = 0;
    int32_t m_ReplayChannels[2] = {-1, -1};
    uint8_t m_bHoverAllowed = 0;
    uint8_t m_bSpikesAllowed = 0;

    // Bend and split state. The bend, in the model frame, turns about the pivot.
    uint8_t m_bBent = 0;
    Mat34 m_BendMatrix = {};
    Vec3 m_BendPivot{};
    float m_BendReferenceZ = 0.0f;
    float m_BendAngles[3] = {};
    uint8_t m_bSplit = 0;
    // 0 or 2; the drawing of a split car reads it.
    int32_t m_SplitAxis = 0;
    // While split: the whole hierarchy and body, out of the world, and the second half's. The car's
    // own are the first half's (the negative side of the axis).
    THierarchy* m_pSavedHierarchy = nullptr;
    THierarchy* m_pSecondHierarchy = nullptr;
    TRigidBody* m_pSavedBody = nullptr;
    TRigidBody* m_pSecondBody = nullptr;
    uint8_t m_bMortarReleased = 0;
    // The towed tail: joints car to first segment, first to second, second to spike; the bodies of
    // the two segments and the spike; the segment and spike models. Null until loaded.
    TConstraint* m_pMortarJoints[3] = {};
    TRigidBody* m_pMortarBodies[3] = {};
    THierarchy* m_pMortarModels[2] = {};

    // Linear then angular velocity of the body after the last update.
    float m_LastVelocity[6] = {};
    int32_t m_PrevGear = 1;
    uint8_t m_bVisualsCurrent = 0;
    TString m_SkinFile;
    TCarSkinList m_Skins;
    // The descriptor the car was built from (the fatal errors and the replay name it).
    TString m_DescriptorName;
};
