#pragma once
// One walker of the level: a skinned model played by an animation controller, a rigid body that rests
// frozen in the body grid as an obstacle until something hits it, a behaviour state machine, three 3D
// sound slots and three replay channels (pose, animation, events). The manager creates and steps
// every pedestrian; the navigation network's behaviour step decides five times a second where each
// walks and when it changes state.
#include <cstdint>

#include "ai/PedData.h"
#include "library/foundation/TReplayStream.h"
#include "library/math/MathTypes.h"

class CarDriver;
class PedNavNode;
class SpecialVolume;
class TAnimClip;
class TAnimSet;
class TAnimController;
class TOverlapQuery;
class TRigidBody;
struct FlameRecord;
struct TRadarMarker;
struct TTextureRecord;

// Behaviour states. Those the code never enters (1, 5, 9, 10, 13, 21, 22) keep their numbers free.
enum : int32_t
{
    PED_STATE_FLEE = 0,
    PED_STATE_WALK = 2,
    PED_STATE_STAND = 3,
    PED_STATE_4 = 4,
    PED_STATE_6 = 6,
    PED_STATE_PANIC = 7,
    PED_STATE_TAUNT = 8,
    PED_STATE_GONE = 11,
    PED_STATE_WAIT_ROAD = 12,
    PED_STATE_RAGDOLL = 14,
    PED_STATE_IDLE = 15,
    PED_STATE_THROW = 16,
    PED_STATE_SHOOT = 17,
    PED_STATE_BACK_TO_WALL = 18,
    PED_STATE_WALK_OFFSET = 19,
    PED_STATE_CATCH_BREATH = 20,
    PED_STATE_SWIM = 23,
    PED_STATE_GET_UP = 24,
    PED_STATE_WANDER = 25,
    PED_STATE_WANDER_PAUSE = 26,
    // Set alight: final, it ignores every later request.
    PED_STATE_BURNING = 27,
    PED_STATE_CHARGE = 28,
    PED_STATE_SMASH = 29,
    // A new pedestrian, before anything started it.
    PED_STATE_NEW = 30,
};

// Animation clip ids of every pedestrian animation set, in the order of g_AnimTypeNames.
enum : int32_t
{
    PED_ANIM_DEFAULT = 0,
    PED_ANIM_WAIT = 1,
    PED_ANIM_PANIC = 2,
    PED_ANIM_TIRED = 3,
    PED_ANIM_TAUNT = 4,
    PED_ANIM_WALK = 5,
    PED_ANIM_DRUNK_WALK = 6,
    PED_ANIM_DANCE_WALK = 7,
    PED_ANIM_RUN = 8,
    PED_ANIM_DODGE = 9,
    PED_ANIM_JUMP = 10,
    PED_ANIM_BACK_STEP = 11,
    PED_ANIM_DEAD_FACE_DOWN = 12,
    PED_ANIM_DEAD_RIGHT = 13,
    PED_ANIM_DEAD_FACE_UP = 14,
    PED_ANIM_DEAD_LEFT = 15,
    PED_ANIM_HIT_FROM_BACK = 16,
    PED_ANIM_HIT_FROM_LEFT = 17,
    PED_ANIM_HIT_FROM_FRONT = 18,
    PED_ANIM_HIT_FROM_RIGHT = 19,
    PED_ANIM_HIT_GROUND_BACK = 20,
    PED_ANIM_HIT_GROUND_LEFT = 21,
    PED_ANIM_HIT_GROUND_FRONT = 22,
    PED_ANIM_HIT_GROUND_RIGHT = 23,
    PED_ANIM_HIT_GROUND_TOP = 24,
    PED_ANIM_HIT_GROUND_BOTTOM = 25,
    PED_ANIM_BOUNCE_BACK = 26,
    PED_ANIM_BOUNCE_LEFT = 27,
    PED_ANIM_BOUNCE_FRONT = 28,
    PED_ANIM_BOUNCE_RIGHT = 29,
    PED_ANIM_BOUNCE_TOP = 30,
    PED_ANIM_BOUNCE_BOTTOM = 31,
    PED_ANIM_FALLING = 32,
    PED_ANIM_GET_UP_FORWARD = 33,
    PED_ANIM_GET_UP_BACKWARD = 34,
    PED_ANIM_BACK_UP_AGAINST_WALL = 35,
    PED_ANIM_BACKED_UP_AGAINST_WALL = 36,
    PED_ANIM_BACKED_DODGE_LEFT = 37,
    PED_ANIM_BACKED_DODGE_RIGHT = 38,
    PED_ANIM_MISSILE_ATTACK_START = 39,
    PED_ANIM_MISSILE_ATTACK_END = 40,
    PED_ANIM_EXPLOSIVE_ATTACK_START = 41,
    PED_ANIM_EXPLOSIVE_ATTACK_END = 42,
    PED_ANIM_CLOSE_RANGE_ATTACK = 43,
    PED_ANIM_CHARGE = 44,
    PED_ANIM_SHOOT = 45,
    PED_ANIM_NO_LEFT_LEG_STAND = 46,
    PED_ANIM_NO_RIGHT_LEG_STAND = 47,
    PED_ANIM_NO_LEFT_LEG_HOP = 48,
    PED_ANIM_NO_RIGHT_LEG_HOP = 49,
    PED_ANIM_NO_LEFT_LEG_GET_UP_FORWARD = 50,
    PED_ANIM_NO_RIGHT_LEG_GET_UP_FORWARD = 51,
    PED_ANIM_NO_LEFT_LEG_GET_UP_BACKWARD = 52,
    PED_ANIM_NO_RIGHT_LEG_GET_UP_BACKWARD = 53,
    PED_ANIM_SWIM = 54,
    PED_ANIM_DROWN = 55,
    PED_ANIM_NON_STANDARD = 56,
    PED_ANIM_COUNT = 57,
};

// PlayAnimation flags.
enum : uint32_t
{
    PED_PLAY_LOOP = 1,
    PED_PLAY_BLEND = 2,
    PED_PLAY_MATRIX = 4,
};

// Walking styles: the row of g_PedWalkStyles.
enum : int32_t
{
    PED_STYLE_NORMAL = 0,
    PED_STYLE_RUNNING = 1,
    PED_STYLE_NO_LEFT_LEG = 2,
    PED_STYLE_NO_RIGHT_LEG = 3,
    PED_STYLE_DRUNK = 4,
    PED_STYLE_DANCING = 5,
    PED_STYLE_COUNT = 6,
};

// Body parts of every pedestrian model: 0 and 1 the head (1 drawn with the head textures, 0 with the
// body textures), 2 the torso, then the limbs upper / lower.
enum : int32_t
{
    PED_PART_HEAD = 0,
    PED_PART_FACE = 1,
    PED_PART_TORSO = 2,
    PED_PART_LEFT_ARM_UPPER = 3,
    PED_PART_LEFT_ARM_LOWER = 4,
    PED_PART_RIGHT_ARM_UPPER = 5,
    PED_PART_RIGHT_ARM_LOWER = 6,
    PED_PART_LEFT_LEG_UPPER = 7,
    PED_PART_LEFT_LEG_LOWER = 8,
    PED_PART_RIGHT_LEG_UPPER = 9,
    PED_PART_RIGHT_LEG_LOWER = 10,
    PED_PART_COUNT = 11,
};

// Limbs, the index of m_fLimbDamage and m_LimbLevel.
enum : int32_t
{
    PED_LIMB_LEFT_ARM = 0,
    PED_LIMB_RIGHT_ARM = 1,
    PED_LIMB_LEFT_LEG = 2,
    PED_LIMB_RIGHT_LEG = 3,
    PED_LIMB_COUNT = 4,
};

// Sound slots (RequestSound): 1 impacts, 2 splats, 3 the voice (with the size's pitch offset).
constexpr int32_t PED_SOUND_SLOTS = 3;

// Event-channel record kinds ({u16 kind, u16 value}).
enum : uint16_t
{
    PED_EVENT_ACTIVE = 0,
    PED_EVENT_INACTIVE = 1,
    PED_EVENT_BURNING = 2,
    PED_EVENT_BODY_LEVEL = 3,
    PED_EVENT_HEAD_LEVEL = 4,
    PED_EVENT_LIMB_LEVEL = 6,  // + limb index (6 to 9)
};

// The pedestrians' global modes, owned by the power-up effects: indices into
// g_AppGlobalEffectSwitches (Core/entry/AppEntry.h); a switch is on when its byte is non-zero.
enum : int32_t
{
    PED_MODE_ALL_PANIC = 0,
    PED_MODE_NO_PANIC = 1,
    PED_MODE_PASSIVE = 2,
    PED_MODE_TRANSLUCENT = 3,
    PED_MODE_INSTANT_KILL = 4,
    PED_MODE_EXPLODING = 5,
    PED_MODE_FRAGILE = 6,
    PED_MODE_INVULNERABLE = 7,
    PED_MODE_REVERSED_FLIGHT = 8,
};
bool ped_ModeOn(int32_t mode);

// One row of the walking-style table: clip ids, and whether the stand clip loops on its own (else it
// plays once and "Default" loops after it).
struct PedWalkStyle
{
    int32_t walk;
    int32_t run;
    int32_t stand;
    int32_t getUpForward;
    int32_t getUpBackward;
    bool standLoops;
};
extern const PedWalkStyle g_PedWalkStyles[PED_STYLE_COUNT];

class Pedestrian;
using PedAction = void (*)(Pedestrian* pedestrian);

// One row of the behaviour table.
struct PedBehaviour
{
    const char* name;
    float activateDistSq;
    float deactivateDistSq;
    PedAction activate;    // null: none
    PedAction deactivate;  // null: none
};
extern const PedBehaviour g_PedBehaviours[PED_BEHAVIOUR_COUNT];

// A sound slot: the playing instance (-1 none), the sample it plays and a requested sample (-1 none)
// that UpdateSounds starts.
struct PedSoundSlot
{
    int32_t instance = -1;
    int32_t sample = -1;
    int32_t request = -1;
};

class Pedestrian : public TReplayClient
{
public:
    // A bare pedestrian of no type: no controller, no body, no channels. Stands in where a module only
    // needs the fields the vehicles and effects read (tests of those modules).
    Pedestrian();
    explicit Pedestrian(PedType* type);
    ~Pedestrian() override;
    Pedestrian(const Pedestrian&) = delete;
    Pedestrian& operator=(const Pedestrian&) = delete;

    // --- replay (table slots 1 and 2) ---
    void OnReplayModeChanged(int32_t newMode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;

    // --- states, animation and movement (Pedestrian.cpp) ---
    virtual Vec3 GetPosition() const { return m_ModelFrame.pos; }
    // The behaviour state; force enters it again when the pedestrian is in it already.
    virtual void SetState(int32_t state, bool force = false);
    // Flags PED_PLAY_*; matrix is used with PED_PLAY_MATRIX. Both write an animation record.
    void PlayAnimation(int32_t clip, uint32_t flags, const Mat34* matrix = nullptr);
    void PlayAnimationPtr(TAnimClip* clip, uint32_t flags);
    // The pedestrian's set has clips of its own for the id (a set plays "Default" for a missing one).
    bool HasClip(int32_t clip) const;
    TAnimSet* GetAnimSet() const;
    // The speed of the clip now playing (its rate), the walk speed after a clip change.
    float ClipSpeed() const;
    void WalkTo(const Vec3& point);
    void SetActive(bool active);
    void SetHeading(const Vec3& v);
    void FaceGround(float x, float z);
    void FaceTarget();
    void SetTarget(const Vec3& point);
    bool AtTarget();
    void SetLocomotionStyle(int32_t style);
    void Remove();
    void Move(float dt);
    void Animate(float dt);
    void CheckGround(float dt);
    void CheckWater(const SpecialVolume* volumes);
    void PrepareDraw();
    void Draw();
    void UpdateSounds();
    // slot 1 to 3; sample -1 does nothing.
    void RequestSound(int32_t slot, int32_t sample);
    void RecordPose(bool force);
    // Event-channel record {kind, value}.
    void RecordEvent(uint16_t kind, uint16_t value);
    // Takes a query from the pool (none when it is empty or one is held) and queues it; gives it back.
    void TakeOverlapQuery();
    void ReleaseOverlapQuery();
    // The pedestrian's clock: level time scaled by the manager's clock factor since the last change.
    static float PedTime(float levelTime);

    // ===== impacts, damage, death and attacks (PedestrianDamage.cpp, PedestrianAttacks.cpp) =====
    // Each frame, from the manager, for a pedestrian in use.
    void Update(float dt);
    void Ragdoll();
    void Tumble(float impact, const Vec3& normal);
    void Kill();
    // Killed, and its body parts thrown off as flying pieces trailing blood.
    virtual void BlowApart();
    void DetachPart(int32_t part);
    void Shatter();
    void AwardKill();
    // The damage of an impact i above 2.0 at the world point: spread to the nearest limb or the head,
    // parts thrown off, the levels, death or a one-legged style.
    void ApplyDamage(float impact, const Vec3& point);
    // The index of this pedestrian in the level's manager, -1 when it has none.
    int32_t ManagerIndex() const;

    // The dynamics clears a body's hit mark every step; the pedestrian keeps it from the first hit
    // until it stands up again, so that a ragdoll in flight still counts as hit.
    bool m_bHitMark = false;
    // Not visible and farther than 10 from the eye: its ragdoll body is not stepped.
    bool m_bBodySkipped = false;
    // What the log tells of its blood: chunk bursts, flying parts, the pool.
    int32_t m_iBloodBursts = 0;
    int32_t m_iPartsThrown = 0;
    // How it died, for the log ("hit", "side", "water", "blown apart", "shattered" ...); empty while
    // alive. Set by whoever kills it, before Kill.
    const char* m_pHowKilled = "";
    // ===== end of impacts, damage, death and attacks =====

    // --- fields, in the order of the pedestrian's record ---
    TRadarMarker* m_pRadarMarker = nullptr;
    PedSoundSlot m_Sounds[PED_SOUND_SLOTS];
    bool m_bMissionMarked = false;
    int32_t m_iSkinIndex = 0;
    int32_t m_iBehaviour = PED_BEHAVIOUR_WAITER;
    PedType* m_pType = nullptr;
    TAnimController* m_pAnim = nullptr;
    float m_fPanicProbability = 0.2f;
    float m_fTauntProbability = 0.2f;
    float m_fWanderRadius = 5.0f;
    Vec3 m_Home{0, 0, 0};
    float m_fStateTimer = 0.0f;
    TRigidBody* m_pBody = nullptr;
    bool m_bRagdoll = false;
    Vec3 m_BodyVelocity{0, 0, 0};
    int32_t m_iBodySyncPeriod = 4;
    int32_t m_iBodySyncCounter = 100000;
    // The orientation and position: rows are the pedestrian's axes in the world (its third axis faces
    // forward), then its position.
    Mat34 m_ModelFrame{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}};
    Vec3 m_Heading{0, 0, 1};
    Vec3 m_Facing{0, 0, 1};
    float m_fWalkSpeed = 1.2f;
    Vec3 m_SpawnPosition{0, 0, 0};
    float m_fSpawnDirection = 0.0f;
    float m_fEyeDistSq = 1000.0f;
    Vec3 m_Target{0, 0, 0};
    bool m_bBlocked = false;
    Vec3 m_TargetStep{0, 0, 0};
    float m_fTargetDistSq = 0.0f;
    Pedestrian* m_pAhead = nullptr;
    Vec3 m_Drift{0, 0, 0};
    Vec3 m_TargetOffset{0, 0, 0};
    bool m_bFollowTarget = false;
    Vec3 m_GroundNormal{0, 1, 0};
    float m_fGroundAccumulator = 0.0f;
    int32_t m_iState = PED_STATE_NEW;
    bool m_bVisible = false;
    // In use: updated and drawn. An inactive pedestrian cannot be watched.
    uint8_t m_bActive = 0;
    bool m_bActivated = false;
    bool m_bDead = false;
    bool m_bBloodPool = false;
    bool m_bWasVisible = false;
    float m_fStateTime = 100000.0f;
    float m_fUnseenTime = 0.0f;
    bool m_bFrozen = false;
    float m_fPoseAccumulator = 0.0f;
    float m_fBleedTimer = 0.0f;
    float m_fBurnTime = 0.0f;
    float m_fBurnStart = -1.0f;
    float m_fHeadDamage = 0.0f;
    float m_fBodyBlood = 0.0f;
    float m_fLimbDamage[PED_LIMB_COUNT] = {0, 0, 0, 0};
    float m_fAir = 100.0f;
    uint8_t m_HeadLevel = 0;
    uint8_t m_BodyLevel = 0;
    uint8_t m_LimbLevel[PED_LIMB_COUNT] = {0, 0, 0, 0};
    int32_t m_iStyle = PED_STYLE_NORMAL;
    TAnimClip* m_pStandardClip = nullptr;
    int32_t m_iStandardIndex = -1;
    int32_t m_iProp = -1;
    // Navigation: the node it walks from and the index of the link it takes.
    PedNavNode* m_pNavNode = nullptr;
    int32_t m_iNavLink = -1;
    CarDriver* m_pCar = nullptr;
    float m_fCarDistSq = 0.0f;
    TOverlapQuery* m_pQuery = nullptr;
    int32_t m_iPoseChannel = -1;
    int32_t m_iAnimChannel = -1;
    int32_t m_iEventChannel = -1;
    // Animation-channel bookkeeping: the last change and the one before it.
    float m_fLastClipTime = 0.0f;
    TAnimClip* m_pLastClip = nullptr;  // the clip the last change left
    TAnimClip* m_pNewClip = nullptr;   // the clip the last change started
    uint32_t m_uLastPlayFlags = 0;
    float m_fClipTimeAfter = 0.0f;
    float m_fClipStart = 0.0f;
    // Playback: the animation record last delivered and whether it still waits to be applied.
    uint8_t m_PendingAnim[28] = {};
    bool m_bAnimPending = false;
    // Saved at the start of playback, restored at its end.
    bool m_bSavedRagdoll = false;
    Pose m_SavedPose{};
    TAnimClip* m_pSavedClip = nullptr;
    float m_fSavedClipTime = 0.0f;
    bool m_bSavedLooping = false;
    uint32_t m_uTint = 0xFFAAAAAAu;
    FlameRecord* m_pFlame = nullptr;
    // Chosen by a flamethrower: its flame is on the way, so no other flame and no zapper takes it.
    bool m_bTargeted = false;
};

// Animation-end callbacks (user = the pedestrian).
void ped_OnAnimEndRun(void* pedestrian);
void ped_OnAnimEndIdle(void* pedestrian);
void ped_OnIdleAnimEnd(void* pedestrian);
// The overlap query's answer: unless the body was hit, its collision with other bodies follows it.
void ped_OnOverlap(void* pedestrian, bool overlapped);

// Activation and deactivation actions of the behaviour table.
void ped_ActivateReact(Pedestrian* pedestrian);
void ped_ActivatePathFollower(Pedestrian* pedestrian);
void ped_Deactivate(Pedestrian* pedestrian);

// ===== attacks (PedestrianAttacks.cpp) =====
void ped_ActivateThrower(Pedestrian* pedestrian);
void ped_ActivateShooter(Pedestrian* pedestrian);
void ped_ActivateSmasher(Pedestrian* pedestrian);
// The entry of state 16.
void ped_ChooseAttack(Pedestrian* pedestrian);
// The shot of state 17 (its two spark bursts at the car), once the state time reached 1 s.
void ped_Shoot(Pedestrian* pedestrian);
void ped_OnThrow(void* pedestrian);
void ped_OnThrowExplosive(void* pedestrian);
void ped_OnAttackEnd(void* pedestrian);
void ped_OnSmashEnd(void* pedestrian);
// A smasher's body touched something in state 29: the local player's car takes the hit and "POLE"
// sounds, anything else sounds "SCRAPE".
void ped_SmashContact(Pedestrian* pedestrian, bool withCar);
// The aim at the local player's car: its position less the pedestrian's plus its velocity (a second
// of lead); zero without a car.
Vec3 ped_AimAtCar(const Pedestrian* pedestrian);
// ===== end of attacks =====

// ===== what the pedestrian draws (PedestrianDamage.cpp) =====
// One body part as the damage levels draw it: the part, its stump variant or not, the texture.
struct PedDrawnPart
{
    int32_t part;
    bool stump;
    TTextureRecord* texture;
};
// The parts a pedestrian of these levels draws, head first, at most PED_PART_COUNT; the count.
int32_t ped_DrawnParts(const Pedestrian& pedestrian, PedDrawnPart (&out)[PED_PART_COUNT]);
// ===== end of what the pedestrian draws =====

// The pool of overlap queries the running pedestrians take: 100, made once, never grown.
constexpr int32_t PED_QUERY_POOL = 100;
TOverlapQuery* ped_TakeQuery();
void ped_ReturnQuery(TOverlapQuery* query);
int32_t ped_FreeQueries();
// The collision group id every pedestrian body and query shares (drawn once from the dynamics).
uint32_t ped_GroupId();
