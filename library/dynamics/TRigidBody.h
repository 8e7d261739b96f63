#pragma once
// The one rigid body of the game: cars, wheels, loose car parts, drones, movable objects, planks and
// debris. A body owns its collision shape (unless it shares one), its mass properties, its poses and
// velocities, its per-step contact bookkeeping and its membership of the dynamics world's lists.
//
// A pose without qualifier is the pose of the centre of mass; the model pose is that of the model
// origin, always derived: same orientation, position - rotate(centre of mass).
#include <cstdint>

#include "library/collision/TCollisionHit.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class TCollisionShape;
class TArticulatedBody;
struct TBodyIsland;
struct TContactRow;
struct TSurfaceAttribute;
class TRigidBody;

struct TProbeHit
{
    uint8_t hit;
    Vec3 normal;
    Vec3 point;
    uint32_t feature;  // low 24 bits of the hit's feature word
    float fraction;    // 1.01: nothing this step
    TRigidBody* other;
    Vec3 otherVelocity;
    TSurfaceAttribute* attribute;
};
constexpr float RB_PROBE_NO_HIT = 1.01f;

enum : int32_t
{
    RB_REPORT_WORLD = 0,
    RB_REPORT_BODY = 1,
    RB_REPORT_PROJECTILE = 3,
};

struct TContactReport
{
    Vec3 normal;
    Vec3 point;
    uint32_t feature;
    float impulse;
    TRigidBody* other;
    int32_t kind;
    TContactReport* next;
};

// An intrusive list membership: the next body, the pointer that points at this body (the head or the
// previous body's next), and whether the body is in.
struct TBodyLink
{
    TRigidBody* pNext;
    TRigidBody** ppPrev;
    bool bMember;
};

// Strongest-impulse kinds of m_hitKind.
enum : int32_t
{
    RB_HIT_CONTACT = 0,
    RB_HIT_NONE = 1,
    RB_HIT_EXPLOSION = 4,
};

// m_flags bits.
constexpr uint32_t RB_LIGHT_IN_WATER = 1;
constexpr uint32_t RB_IN_WATER = 2;

// Child flag bits: the child is stepped and interpolated with its parent; it takes part in the
// parent's collision tests.
constexpr uint8_t RB_CHILD_STEPS = 1;
constexpr uint8_t RB_CHILD_COLLIDES = 2;

// Speed limits of IntegrateVelocity and ClampVelocities.
constexpr float RB_MAX_SPEED = 10000.0f / 36.0f;
constexpr float RB_MAX_SPIN = 4.0f * MATH_PI;
constexpr float RB_MAX_COMPONENT = 100.0f;

class TRigidBody
{
public:
    // An empty body: no shape, identity poses at the origin, in no list. One of the Init operations
    // makes it a body; each first releases whatever an earlier one built.
    TRigidBody();
    ~TRigidBody();
    TRigidBody(const TRigidBody&) = delete;
    TRigidBody& operator=(const TRigidBody&) = delete;

    // Bodies constructed and not yet destroyed, in the whole program.
    static int32_t GetLiveCount();

    // --- construction ---
    void InitWheel(float radius, float width, float mass);
    // Text: shape asset name, mass, three dimensions or a word (the shape's half extents), one ignored
    // real, three centre-of-mass reals or a word (the shape's box centre).
    void InitFromDescriptor(const char* descriptorName);
    // The same order, every value a number.
    void InitFromDescriptorNumeric(const char* descriptorName);
    // A ".dcol" file's bytes or a body block of a hierarchy file: the 32-byte header, then the shape.
    // owner names the asset in a refusal.
    void InitFromDesc(const void* block, int32_t size, const char* owner);
    void InitShared(const TRigidBody& source);
    void InitCopy(const TRigidBody& source);

    // --- life and membership ---
    void ResetFlags();
    void Activate();
    void Deactivate();
    static void ActivateThunk(TRigidBody* body) { body->Activate(); }
    static void DeactivateThunk(TRigidBody* body) { body->Deactivate(); }
    void AttachChild(TRigidBody* child);
    bool ChildSteps(int32_t i) const { return (m_pChildFlags[i] & RB_CHILD_STEPS) != 0; }
    bool ChildCollides(int32_t i) const { return (m_pChildFlags[i] & RB_CHILD_COLLIDES) != 0; }
    void SetBodyCollision(bool on);
    void SetWorldCollision(bool on);
    void SetInGrid(bool on);
    void SetSimulated(bool on);
    void Wake();
    void Freeze();
    void MarkTouched();
    void SetUserData(void* data) { m_pUserData = data; }
    void SetWakeCallback(void (*callback)(void*)) { m_pfnOnWake = callback; }
    void SetSleepCallback(void (*callback)(void*)) { m_pfnOnSleep = callback; }
    static uint32_t NewGroupId();
    void ClearLastHit()
    {
        m_bHitByBody = false;
        m_pLastHitBy = nullptr;
    }
    void AddProbe(const Vec3& start, const Vec3& end);

    bool IsSimulated() const { return m_simulatedLink.bMember; }
    bool IsTouched() const { return m_touchedLink.bMember; }
    bool InBodyCollision() const { return m_bodyLink.bMember; }
    bool InWorldCollision() const { return m_worldLink.bMember; }
    bool InInGridList() const { return m_inGridLink.bMember; }

    // --- placement ---
    void ResetPose();
    void SetPose(const Pose& pose);
    void ResetMotion();

    // --- forces and motion ---
    void AddForce(const Vec3& f) { m_force += f; }
    void AddForceAtPoint(const Vec3& f, const Vec3& p);
    Vec3 GetPointVelocity(const Vec3& p) const;
    void ApplyGravity() { m_force += m_gravity * (m_mass * m_gravityScale); }
    void ClearForces();
    void Step(float dt);
    void IntegrateVelocity(float dt);
    void IntegratePose(float dt);
    void ClampVelocities();
    void AdvanceFrame();
    void Interpolate(float t);
    void PrepareForSolver();
    void ParkOutOfWorld();
    void UpdateWorldBounds(const Mat34& modelMatrix);
    void UpdateSweptBounds();
    // The Coulomb friction impulse of one solved row on this body (its A) and, opposite, on its B.
    void ApplyFrictionImpulse(TContactRow* row);

    // --- contact reports ---
    // A report from the pool, linked at the head of this step's reports.
    TContactReport* AddContactReport();
    void ReleaseContactReports();
    // Probe results back to nothing (hit 0, fraction 1.01).
    void ResetProbes();

    // --- fields ---
    Vec3 m_velocity;
    Vec3 m_angularVelocity;
    Pose m_pose;
    Pose m_nextPose;
    Pose m_modelPose;
    Pose m_nextModelPose;
    Pose m_prevPose;
    Pose m_renderPose;
    Pose m_renderModelPose;
    Vec3 m_force;
    Vec3 m_torque;
    Vec3 m_centreOfMass;
    float m_mass;
    float m_invMass;
    Mat33 m_inertia;
    Mat33 m_invInertia;
    float m_restitution;
    float m_friction;
    bool m_bIgnoreProjectiles;
    Vec3 m_buoyancyPoint;
    float m_buoyancy;
    float m_waterDrag;
    float m_contactBias;
    int32_t m_hitKind;
    Vec3 m_hitNormal;
    Vec3 m_hitPoint;
    uint32_t m_hitFeature;
    float m_hitImpulse;
    TContactReport* m_pContactReports;
    bool m_bKeepContactReports;
    TRigidBody* m_pLastHitBy;
    float m_lastHitTime;
    bool m_bHitByBody;
    bool m_bConstrained;
    Vec3 m_gravity;
    uint32_t m_flags;
    int32_t m_childIndex;
    TRigidBody* m_pParent;
    TRigidBody** m_ppChildren;
    int32_t m_childCount;
    uint8_t* m_pChildFlags;
    int32_t m_childFlagCount;
    float m_gravityScale;
    bool m_bHeavyImpact;
    bool m_bBouncy;
    bool m_bRegistered;
    TCollisionShape* m_pShape;
    TArticulatedBody* m_pArticulatedBody;
    bool m_bSolverReady;
    Mat33 m_worldInvInertia;  // applied to row vectors: world angular velocity = world impulse x this
    bool m_bInIsland;
    bool m_bNoBodyContacts;
    float m_restTime;
    Vec3 m_linImpulse;
    Vec3 m_angImpulse;
    bool m_bSharedShape;
    TBodyIsland* m_pIsland;
    bool m_bNoGridWhenFrozen;
    TRigidBody* m_pGridNext;
    TRigidBody** m_ppGridPrev;
    bool m_bInGrid;
    int32_t m_probeCount;
    TProbeHit* m_pProbes;
    uint32_t m_groupId;
    bool m_bBoundsValid;
    AABox m_worldBounds;
    void* m_pUserData;
    void (*m_pfnOnWake)(void*);
    void (*m_pfnOnSleep)(void*);
    TBodyLink m_touchedLink;
    TBodyLink m_simulatedLink;
    TBodyLink m_inGridLink;
    TBodyLink m_worldLink;
    bool m_bNoWorldCollision;
    TBodyLink m_bodyLink;
    bool m_bNoBodyCollision;
    // The body's name: the asset it was built from (set by its owner; may be null).
    const TString* m_pName;

private:
    // Common start of every Init: what an earlier Init built is released, the child arrays emptied.
    void BeginInit();
    void SetMass(float mass, const Vec3& dimensions, const char* owner);
    void DeriveModelPoses();
    void WaterTest();
    void InitFromDescriptorText(const char* descriptorName, bool numeric);
};

// A model pose from a pose and a centre of mass in the model frame.
void rb_ModelPose(const Pose& pose, const Vec3& centreOfMass, Pose* out);
