/*
 * Carries a rigid body from set-up through motion to rest. Each set-up first releases what the
 * body held, then fills in shape, mass and centre of mass before deriving the model poses, and
 * leaves the body out of the collision and simulated lists until Activate or Wake. A step turns
 * forces into velocity and velocity into a predicted pose; the current pose follows only in
 * AdvanceFrame, and drawing blends the previous pose with the current one. Poses sit at the centre
 * of mass, with model poses derived beside them. The lists, grid, registry and report pool are
 * shared between bodies.
 */
#include "library/dynamics/TRigidBody.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/Geometry.h"
#include "library/math/SpecialVolume.h"

namespace
{
// 1024-byte blocks; the count is that of the 44-byte record of 32-bit pointers, so a block holds the
// same reports whatever the pointer size.
TCollisionPool s_ReportPool(int32_t(sizeof(TContactReport)), 22);
// Starts at 1 because ResetFlags gives a body group 0, so a new id differs from that default until
// the counter wraps.
uint32_t s_NextGroupId = 1;

constexpr int32_t kWaterType = 3;
constexpr int32_t kNoWaterType = 6;

Pose IdentityPose()
{
    return Pose{{0, 0, 0, 1}, {0, 0, 0}};
}

bool AllFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Magnitude 2^127 or more, infinite or not a number: the top seven bits of the exponent are set.
bool Broken(float f)
{
    // The mask drops the sign bit: 2^127 is 0x7F000000 and gives 0x7F, while 1.0 is 0x3F800000 and
    // gives 0x3F. Testing bits catches NaN and infinity together with huge finite values.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return ((bits >> 24) & 0x7Fu) == 0x7Fu;
}

}  // namespace

// Descriptor numbers: an integer token is taken as a real.
float dyn_ReadReal(TLex& lex)
{
    if (lex.TokenType() == TLEX_INTEGER)
        return float(lex.GetInt());
    return float(lex.GetFloat());
}

namespace
{
// NaN fails both comparisons and comes back unchanged, so broken components must be replaced
// before this is applied.
float Clamp100(float v)
{
    return v < -RB_MAX_COMPONENT ? -RB_MAX_COMPONENT : (v > RB_MAX_COMPONENT ? RB_MAX_COMPONENT : v);
}
}  // namespace

// Goes from the centre of mass back to the model's origin by subtracting the rotated offset. With
// no rotation, a pose at (5, 3, 0) and a centre of mass at (0, 1, 0) put the model at (5, 2, 0).
void rb_ModelPose(const Pose& pose, const Vec3& centreOfMass, Pose* out)
{
    Vec3 offset;
    pose.Rotate(&offset, centreOfMass);
    out->q = pose.q;
    out->pos = pose.pos - offset;
}

namespace
{
int32_t s_LiveBodies = 0;
}

int32_t TRigidBody::GetLiveCount() { return s_LiveBodies; }

TRigidBody::TRigidBody()
{
    ++s_LiveBodies;
    // Plain data throughout: a zeroed body is an empty one.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    m_childIndex = -1;
    m_hitKind = RB_HIT_NONE;
    m_friction = 1.0f;
    m_gravityScale = 1.0f;
    m_waterDrag = 1.0f;
    ResetPose();
}

TRigidBody::~TRigidBody()
{
    --s_LiveBodies;
    // Callbacks go first, so that nothing in the teardown can call into the owner; BeginInit then
    // frees the arrays, the probe results and an unshared shape.
    m_pUserData = nullptr;
    m_pfnOnWake = nullptr;
    m_pfnOnSleep = nullptr;
    BeginInit();
}

// Takes the body back to an empty one, ready for another set-up. It relies on pointers being null
// or valid, which the zeroing in the constructor guarantees the first time.
void TRigidBody::BeginInit()
{
    // Children keep no link to a parent that is rebuilt or gone.
    for (int32_t i = 0; i < m_childCount; ++i)
        if (m_ppChildren[i] && m_ppChildren[i]->m_pParent == this)
        {
            m_ppChildren[i]->m_pParent = nullptr;
            m_ppChildren[i]->m_childIndex = -1;
        }
    // The arrays go only after the loop above has cut the children loose through them.
    delete[] m_ppChildren;
    delete[] m_pChildFlags;
    m_ppChildren = nullptr;
    m_pChildFlags = nullptr;
    m_childCount = 0;
    m_childFlagCount = 0;
    // The parent's slot is emptied, not closed up: the siblings' m_childIndex values must keep
    // matching their slots, and loops over children therefore have to expect null. The checks make
    // sure the slot still holds this body.
    if (m_pParent && m_childIndex >= 0 && m_childIndex < m_pParent->m_childCount &&
        m_pParent->m_ppChildren[m_childIndex] == this)
        m_pParent->m_ppChildren[m_childIndex] = nullptr;
    m_pParent = nullptr;
    m_childIndex = -1;
    // A shared shape belongs to the body given to InitShared, so only that body may delete it.
    if (!m_bSharedShape)
        delete m_pShape;
    m_pShape = nullptr;
    m_bSharedShape = false;
    Deactivate();
    std::free(m_pProbes);
    m_pProbes = nullptr;
    m_probeCount = 0;
    m_pArticulatedBody = nullptr;
}

// --- construction ------------------------------------------------------------------------------

void TRigidBody::SetMass(float mass, const Vec3& dimensions, const char* owner)
{
    // Rejecting zero here keeps the reciprocal below finite for ordinary masses; a body cannot be
    // made immovable by giving it mass 0.
    if (!std::isfinite(mass) || !(mass > 0.0f))
        dbg_ThrowError("Bad rigid body \"%s\": the mass %g is not a finite number above 0\n", owner ? owner : "",
                       double(mass));
    if (!AllFinite(dimensions))
        dbg_ThrowError("Bad rigid body \"%s\": the box dimensions are not finite\n", owner ? owner : "");
    m_mass = mass;
    m_invMass = 1.0f / mass;
    geom_BoxInertia(&m_inertia, &m_invInertia, dimensions.x, dimensions.y, dimensions.z, mass);
    // Finite but huge dimensions overflow the inertia, and the first impulse would make the body NaN.
    for (int i = 0; i < 3; ++i)
        if (!AllFinite(m_inertia.Row(i)))
            dbg_ThrowError("Bad rigid body \"%s\": the box dimensions give no finite inertia\n", owner ? owner : "");
}

void TRigidBody::InitWheel(float radius, float width, float mass)
{
    BeginInit();
    m_pShape = new TCollisionShape(radius, width);
    // The inertia is that of a box around the wheel, with the axle along x: radius 0.3 and width
    // 0.2 give 0.2 by 0.6 by 0.6.
    SetMass(mass, Vec3{width, 2.0f * radius, 2.0f * radius}, "wheel");
    m_restitution = 0.8f;
    m_friction = 1.0f;
    // The centre of mass is set before ResetPose, which derives the model poses from it; the other
    // set-ups keep the same order.
    m_centreOfMass = Vec3{0, 0, 0};
    ResetPose();
    m_bNoBodyContacts = false;
    ResetFlags();
}

void TRigidBody::InitFromDescriptorText(const char* descriptorName, bool numeric)
{
    BeginInit();
    TBuffer text = GetAsset(descriptorName);
    TLex lex(text);
    // Tokens are read strictly in order: shape name, mass, dimensions, one unused real, centre of
    // mass. The shape must be built before the vectors, since its box supplies the values a word
    // can stand for.
    const TString shapeName = lex.GetString();
    m_pShape = new TCollisionShape(shapeName.c_str());
    // Three reals, or (word form only) a word standing for the shape box's value.
    auto readVector = [&](const Vec3& boxValue) {
        // Any word is accepted, whatever its spelling, and takes the place of all three reals. In
        // the numeric form a word gets no such treatment.
        if (!numeric && lex.TokenType() == TLEX_WORD)
        {
            lex.NextToken();
            return boxValue;
        }
        Vec3 v;
        v.x = dyn_ReadReal(lex);
        v.y = dyn_ReadReal(lex);
        v.z = dyn_ReadReal(lex);
        return v;
    };
    const float mass = dyn_ReadReal(lex);
    const Vec3 dimensions = readVector(m_pShape->m_localBox.half);
    // Read and dropped, so that the next token is the first of the centre of mass.
    dyn_ReadReal(lex);
    m_centreOfMass = readVector(m_pShape->m_localBox.centre);
    if (!AllFinite(m_centreOfMass))
        dbg_ThrowError("Bad rigid body \"%s\": the centre of mass is not finite\n", descriptorName);
    SetMass(mass, dimensions, descriptorName);
    m_restitution = 0.0f;
    m_friction = 1.0f;
    ResetPose();
    m_bNoBodyContacts = false;
    ResetFlags();
}

void TRigidBody::InitFromDescriptor(const char* descriptorName)
{
    InitFromDescriptorText(descriptorName, false);
}

void TRigidBody::InitFromDescriptorNumeric(const char* descriptorName)
{
    InitFromDescriptorText(descriptorName, true);
}

void TRigidBody::InitFromDesc(const void* block, int32_t size, const char* owner)
{
    BeginInit();
    TBodyBlockHeader header;
    // Building the shape also fills in the header, so it has to come before the header's fields
    // are used.
    m_pShape = TCollisionShape::FromBodyBlock(block, size, owner, &header);
    if (!AllFinite(header.centreOfMass))
        dbg_ThrowError("Bad rigid body \"%s\": the centre of mass is not finite\n", owner ? owner : "");
    SetMass(header.mass, header.dimensions, owner);
    m_centreOfMass = header.centreOfMass;
    m_restitution = 0.0f;
    m_friction = 1.0f;
    ResetPose();
    m_bNoBodyContacts = false;
    ResetFlags();
}

// Makes a light copy that borrows the shape and takes mass properties but no pose or motion. The
// source must be another body and must keep its shape for as long as this one uses it.
void TRigidBody::InitShared(const TRigidBody& source)
{
    BeginInit();
    m_mass = source.m_mass;
    m_invMass = source.m_invMass;
    m_inertia = source.m_inertia;
    m_invInertia = source.m_invInertia;
    m_restitution = source.m_restitution;
    m_friction = source.m_friction;
    m_centreOfMass = source.m_centreOfMass;
    m_flags = source.m_flags;
    m_pShape = source.m_pShape;
    m_bSharedShape = true;
    ResetPose();
    m_bNoBodyContacts = false;
    ResetFlags();
    // After ResetFlags, which frees the probe results: as many as the shared shape's probes.
    m_probeCount = source.m_probeCount;
    if (m_probeCount > 0)
    {
        // Results are per body even when the shape is shared. They come from the C heap because
        // AddProbe reallocates them and ResetFlags frees them.
        m_pProbes = static_cast<TProbeHit*>(std::calloc(size_t(m_probeCount), sizeof(TProbeHit)));
        ResetProbes();
    }
}

// Makes an independent copy with its own shape, including poses, velocities and forces. The source
// must be another body, since BeginInit deletes this body's shape before the source is read.
// Group, callbacks and water settings start from the ResetFlags defaults, and the copy still needs
// Activate.
void TRigidBody::InitCopy(const TRigidBody& source)
{
    BeginInit();
    m_pShape = source.m_pShape ? new TCollisionShape(*source.m_pShape) : nullptr;
    m_mass = source.m_mass;
    m_invMass = source.m_invMass;
    m_inertia = source.m_inertia;
    m_invInertia = source.m_invInertia;
    m_restitution = source.m_restitution;
    m_friction = source.m_friction;
    m_velocity = source.m_velocity;
    m_angularVelocity = source.m_angularVelocity;
    m_pose = source.m_pose;
    m_nextPose = source.m_nextPose;
    m_modelPose = source.m_modelPose;
    m_nextModelPose = source.m_nextModelPose;
    m_prevPose = source.m_prevPose;
    m_renderPose = source.m_renderPose;
    m_renderModelPose = source.m_renderModelPose;
    m_force = source.m_force;
    m_torque = source.m_torque;
    m_centreOfMass = source.m_centreOfMass;
    m_gravity = source.m_gravity;
    m_bNoBodyContacts = source.m_bNoBodyContacts;
    m_restTime = source.m_restTime;
    m_linImpulse = source.m_linImpulse;
    m_angImpulse = source.m_angImpulse;
    ResetFlags();
    // Restored after ResetFlags, which clears it; the probe results below wait for the same
    // reason.
    m_pLastHitBy = source.m_pLastHitBy;
    m_probeCount = m_pShape ? m_pShape->m_probeCount : 0;
    if (m_probeCount > 0)
    {
        m_pProbes = static_cast<TProbeHit*>(std::calloc(size_t(m_probeCount), sizeof(TProbeHit)));
        ResetProbes();
    }
}

// --- life and membership -----------------------------------------------------------------------

void TRigidBody::ResetFlags()
{
    // Leaves the lists directly, not through SetSimulated, so no sleep callback is made. The
    // touched list is left here too and joined again by the last call.
    for (int32_t l = 0; l < DYN_LIST_COUNT; ++l)
        TDynamics::LeaveList(this, TBodyList(l));
    if (TBodyGrid* grid = TDynamics::GetGrid())
        grid->Remove(this);
    if (m_bRegistered)
        TDynamics::GetBodyRegistry().Remove(this);
    m_bConstrained = false;
    m_bHeavyImpact = false;
    m_bBouncy = false;
    m_bRegistered = false;
    m_bIgnoreProjectiles = false;
    m_pLastHitBy = nullptr;
    std::free(m_pProbes);
    m_pProbes = nullptr;
    m_probeCount = 0;
    m_pIsland = nullptr;
    m_bInIsland = false;
    ReleaseContactReports();
    m_bKeepContactReports = false;
    m_bNoGridWhenFrozen = false;
    m_bNoBodyCollision = false;
    m_bNoWorldCollision = false;
    m_bInGrid = false;
    m_gravityScale = 1.0f;
    m_waterDrag = 1.0f;
    m_buoyancyPoint = Vec3{0, 0, 0};
    m_buoyancy = 0.0f;
    m_contactBias = 0.0f;
    m_groupId = 0;
    // Owners must set user data and callbacks after a set-up, as any given earlier are lost here;
    // set before Activate, the wake callback also reports the first start.
    m_pUserData = nullptr;
    m_pfnOnWake = nullptr;
    m_pfnOnSleep = nullptr;
    MarkTouched();
}

void TRigidBody::Activate()
{
    // A registered body that has been frozen stays frozen here; Wake is what sets it moving again.
    if (m_bRegistered)
        return;
    SetBodyCollision(true);
    SetWorldCollision(true);
    SetSimulated(true);
    TDynamics::GetBodyRegistry().Append(this);
    m_bRegistered = true;
    MarkTouched();
}

void TRigidBody::Deactivate()
{
    // There is no grid between Shutdown and Init, and bodies may still be destroyed then.
    if (TBodyGrid* grid = TDynamics::GetGrid())
        grid->Remove(this);
    TDynamics::LeaveList(this, DYN_LIST_BODY_COLLISION);
    TDynamics::LeaveList(this, DYN_LIST_WORLD_COLLISION);
    TDynamics::LeaveList(this, DYN_LIST_IN_GRID);
    // No sleep callback: the owner is taking the body away, not letting it rest.
    TDynamics::LeaveList(this, DYN_LIST_SIMULATED);
    TDynamics::LeaveList(this, DYN_LIST_TOUCHED);
    if (m_bRegistered)
        TDynamics::GetBodyRegistry().Remove(this);
    ReleaseContactReports();
    m_bRegistered = false;
}

void TRigidBody::AttachChild(TRigidBody* child)
{
    // Null and the body itself are ignored. Otherwise the arrays grow by one: a third child gets
    // index 2 and flag 0, and the first two keep their indices.
    if (!child || child == this)
        return;
    TRigidBody** children = new TRigidBody*[size_t(m_childCount) + 1];
    uint8_t* flags = new uint8_t[size_t(m_childCount) + 1];
    for (int32_t i = 0; i < m_childCount; ++i)
    {
        children[i] = m_ppChildren[i];
        flags[i] = m_pChildFlags[i];
    }
    children[m_childCount] = child;
    flags[m_childCount] = 0;
    delete[] m_ppChildren;
    delete[] m_pChildFlags;
    m_ppChildren = children;
    m_pChildFlags = flags;
    child->m_pParent = this;
    child->m_childIndex = m_childCount;
    ++m_childCount;
    m_childFlagCount = m_childCount;
}

void TRigidBody::SetBodyCollision(bool on)
{
    on ? TDynamics::JoinList(this, DYN_LIST_BODY_COLLISION) : TDynamics::LeaveList(this, DYN_LIST_BODY_COLLISION);
}

void TRigidBody::SetWorldCollision(bool on)
{
    on ? TDynamics::JoinList(this, DYN_LIST_WORLD_COLLISION) : TDynamics::LeaveList(this, DYN_LIST_WORLD_COLLISION);
}

void TRigidBody::SetInGrid(bool on)
{
    TBodyGrid* grid = TDynamics::GetGrid();
    if (on)
    {
        TDynamics::JoinList(this, DYN_LIST_IN_GRID);
        // List membership has the body laid in the grid at the next step; inserting it now makes
        // it an obstacle at once. The flag prevents a second insertion.
        if (grid && !m_bInGrid)
            grid->Insert(this);
    }
    else
    {
        TDynamics::LeaveList(this, DYN_LIST_IN_GRID);
        if (grid)
            grid->Remove(this);
    }
}

void TRigidBody::SetSimulated(bool on)
{
    if (on)
    {
        // The callback runs only when membership really changes, so waking a moving body twice
        // reports one wake at most.
        if (TDynamics::JoinList(this, DYN_LIST_SIMULATED) && m_pfnOnWake)
            m_pfnOnWake(m_pUserData);
    }
    else if (TDynamics::LeaveList(this, DYN_LIST_SIMULATED) && m_pfnOnSleep)
    {
        m_pfnOnSleep(m_pUserData);
    }
}

void TRigidBody::Wake()
{
    // Bodies marked as having no collision of a kind are not put into that list by waking, though
    // they still move.
    if (!m_bNoBodyCollision)
        SetBodyCollision(true);
    if (!m_bNoWorldCollision)
        SetWorldCollision(true);
    SetSimulated(true);
    // A moving body must not remain in the grid as an obstacle at the place where it rested.
    if (TBodyGrid* grid = TDynamics::GetGrid())
        grid->Remove(this);
}

void TRigidBody::Freeze()
{
    SetBodyCollision(false);
    SetWorldCollision(false);
    SetSimulated(false);
    TBodyGrid* grid = TDynamics::GetGrid();
    // At rest the body stands in the grid as an obstacle, unless its owner opted out or it is
    // there already.
    if (grid && !m_bNoGridWhenFrozen && !m_bInGrid)
        grid->Insert(this);
    Mat34 model;
    m_modelPose.GetMatrix(&model);
    UpdateWorldBounds(model);
}

void TRigidBody::MarkTouched()
{
    TDynamics::JoinList(this, DYN_LIST_TOUCHED);
}

uint32_t TRigidBody::NewGroupId()
{
    return s_NextGroupId++;
}

void TRigidBody::AddProbe(const Vec3& start, const Vec3& end)
{
    // Without a shape there is nothing to hold the probe, so the call does nothing. Probes belong
    // on a body before others share its shape: only this body's results grow with it.
    if (!m_pShape)
        return;
    TProbeHit* grown = static_cast<TProbeHit*>(std::realloc(m_pProbes, (size_t(m_probeCount) + 1) * sizeof(TProbeHit)));
    if (!grown)
        dbg_ThrowError("MEMORY ALLOCATION FAILED: %ld bytes\n", long((m_probeCount + 1) * sizeof(TProbeHit)));
    m_pProbes = grown;
    // realloc leaves the added slot uninitialised; the earlier results keep their values.
    std::memset(&m_pProbes[m_probeCount], 0, sizeof(TProbeHit));
    m_pProbes[m_probeCount].fraction = RB_PROBE_NO_HIT;
    ++m_probeCount;
    m_pShape->AddProbe(start, end);
}

void TRigidBody::ResetProbes()
{
    for (int32_t i = 0; i < m_probeCount; ++i)
    {
        m_pProbes[i].hit = 0;
        m_pProbes[i].fraction = RB_PROBE_NO_HIT;
    }
}

TContactReport* TRigidBody::AddContactReport()
{
    TContactReport* r = static_cast<TContactReport*>(s_ReportPool.Take());
    std::memset(r, 0, sizeof *r);
    // Pushed at the head, so the newest report comes first.
    r->next = m_pContactReports;
    m_pContactReports = r;
    return r;
}

void TRigidBody::ReleaseContactReports()
{
    for (TContactReport* r = m_pContactReports; r;)
    {
        // The link is read before the block goes back, because the pool may then reuse its memory.
        TContactReport* next = r->next;
        s_ReportPool.Give(r);
        r = next;
    }
    m_pContactReports = nullptr;
}

// --- placement ---------------------------------------------------------------------------------

void TRigidBody::DeriveModelPoses()
{
    // Must run after any change to the pose, the predicted pose or the centre of mass; otherwise
    // shape tests would use the old place.
    rb_ModelPose(m_pose, m_centreOfMass, &m_modelPose);
    rb_ModelPose(m_nextPose, m_centreOfMass, &m_nextModelPose);
}

void TRigidBody::ResetPose()
{
    m_pose = IdentityPose();
    m_nextPose = IdentityPose();
    DeriveModelPoses();
    m_velocity = m_angularVelocity = Vec3{0, 0, 0};
    m_force = m_torque = Vec3{0, 0, 0};
    m_gravity = Vec3{0, -9.81f, 0};
    m_hitImpulse = 0.0f;
    m_restTime = 0.0f;
    m_hitKind = RB_HIT_NONE;
}

void TRigidBody::WaterTest()
{
    const SpecialVolume* volumes = TDynamics::GetSpecialVolumes();
    // A hit in a volume of type 3 counts only if none of type 6 holds the point as well. The point
    // tested is the centre of mass.
    if (volumes && volumes->TestPoint(m_pose.pos, kWaterType) >= 0 && volumes->TestPoint(m_pose.pos, kNoWaterType) < 0)
        m_flags |= RB_IN_WATER;
}

void TRigidBody::SetPose(const Pose& pose)
{
    m_pose = pose;
    // Setting all poses alike makes this a jump: Interpolate has nothing to blend across, and the
    // next swept box does not span the distance. Velocities are kept; ResetMotion clears them.
    m_nextPose = m_prevPose = m_renderPose = pose;
    DeriveModelPoses();
    m_renderModelPose = m_modelPose;
    WaterTest();
}

void TRigidBody::ResetMotion()
{
    const Pose current = m_pose;
    SetPose(current);
    m_velocity = m_angularVelocity = Vec3{0, 0, 0};
    m_force = m_torque = Vec3{0, 0, 0};
    m_restTime = 0.0f;
    m_hitImpulse = 0.0f;
    m_hitKind = RB_HIT_NONE;
    // A body that is not simulated gets its box rebuilt at once, from the current pose as in
    // Freeze.
    if (!IsSimulated())
    {
        Mat34 model;
        m_modelPose.GetMatrix(&model);
        UpdateWorldBounds(model);
    }
}

// --- forces and motion -------------------------------------------------------------------------

void TRigidBody::AddForceAtPoint(const Vec3& f, const Vec3& p)
{
    m_force += f;
    // The arm runs from the centre of mass in world axes: a force (0, 0, 10) applied 2 along x
    // adds the torque (0, -20, 0).
    m_torque += CrossProduct(p - m_pose.pos, f);
}

Vec3 TRigidBody::GetPointVelocity(const Vec3& p) const
{
    return m_velocity + CrossProduct(m_angularVelocity, p - m_pose.pos);
}

void TRigidBody::ClearForces()
{
    m_force = Vec3{0, 0, 0};
    m_torque = Vec3{0, 0, 0};
}

void TRigidBody::Step(float dt)
{
    if (!IsSimulated())
        return;
    // Clearing comes first, so forces added before this call are lost. An owner with its own
    // forces has to run the stages itself and add them between clearing and IntegrateVelocity.
    ClearForces();
    ApplyGravity();
    IntegrateVelocity(dt);
    ClampVelocities();
    IntegratePose(dt);
}

void TRigidBody::IntegrateVelocity(float dt)
{
    m_velocity += m_force * (m_invMass * dt);
    // Exponential damping gives the same loss however time is divided: about 2% a second here, and
    // about 22% for the spin below.
    m_velocity.Scale(std::exp(-0.02f * dt));
    if (m_velocity.LengthSq() > RB_MAX_SPEED * RB_MAX_SPEED)
        m_velocity.Scale(RB_MAX_SPEED / m_velocity.Length());

    Vec3 wb, tb, iw, rhs;
    // Spin is integrated in body axes, where the inertia tensor is constant. The cross product is
    // the gyroscopic term, which turns the spin axis of an uneven body even without torque; the
    // result is then rotated back to world axes.
    m_pose.InverseRotate(&wb, m_angularVelocity);
    m_pose.InverseRotate(&tb, m_torque);
    wb.Rotate(&iw, m_inertia);
    (tb - CrossProduct(wb, iw)).Rotate(&rhs, m_invInertia);
    wb += rhs * dt;
    m_pose.Rotate(&m_angularVelocity, wb);
    m_angularVelocity.Scale(std::exp(-0.25f * dt));
    if (m_angularVelocity.LengthSq() > RB_MAX_SPIN * RB_MAX_SPIN)
        m_angularVelocity.Scale(RB_MAX_SPIN / m_angularVelocity.Length());
}

void TRigidBody::IntegratePose(float dt)
{
    // Starts from the current pose, not the last prediction, so it can be repeated after a
    // velocity change without adding the movement twice.
    m_nextPose = m_pose;
    m_nextPose.pos += m_velocity * dt;
    const Vec3 turn = m_angularVelocity * dt;
    const float angle = turn.Length();
    // The length of the turn vector is the angle: 3 radians a second over 0.1 s gives 0.3. A zero
    // vector has no axis to turn about.
    if (angle > 0.0f)
        m_nextPose.q.RotateAxis(turn, angle);
    DeriveModelPoses();
}

void TRigidBody::ClampVelocities()
{
    // NaN slips through the length limits in IntegrateVelocity, as its comparisons are false, so
    // it is replaced here before reaching the pose. A draw of 16384 gives a sideways speed of 1.
    if (Broken(m_velocity.x))
        m_velocity.x = float(rnd_Rand()) / 32768.0f * 2.0f;
    if (Broken(m_velocity.y))
        m_velocity.y = -0.1f;
    if (Broken(m_velocity.z))
        m_velocity.z = float(rnd_Rand()) / 32768.0f * 2.0f;
    if (Broken(m_angularVelocity.x))
        m_angularVelocity.x = 0.0f;
    if (Broken(m_angularVelocity.y))
        m_angularVelocity.y = 0.0f;
    if (Broken(m_angularVelocity.z))
        m_angularVelocity.z = 0.0f;
    // Limits each component separately, so unlike the length limits it can change the direction.
    m_velocity = Vec3{Clamp100(m_velocity.x), Clamp100(m_velocity.y), Clamp100(m_velocity.z)};
    m_angularVelocity = Vec3{Clamp100(m_angularVelocity.x), Clamp100(m_angularVelocity.y), Clamp100(m_angularVelocity.z)};
}

void TRigidBody::AdvanceFrame()
{
    // The old pose must be saved before it is overwritten. Drawing starts from it too, which
    // matches Interpolate at t = 0.
    m_prevPose = m_pose;
    m_renderPose = m_pose;
    m_renderModelPose = m_modelPose;
    m_pose = m_nextPose;
    m_modelPose = m_nextModelPose;
}

void TRigidBody::Interpolate(float t)
{
    if (!IsSimulated())
        return;
    // At t = 0.25, a move from 10 to 12 is drawn at 10.5. Blended quaternions lose unit length,
    // hence the normalising below.
    m_renderPose.pos = m_prevPose.pos + (m_pose.pos - m_prevPose.pos) * t;
    Quat q{m_prevPose.q.x + (m_pose.q.x - m_prevPose.q.x) * t, m_prevPose.q.y + (m_pose.q.y - m_prevPose.q.y) * t,
           m_prevPose.q.z + (m_pose.q.z - m_prevPose.q.z) * t, m_prevPose.q.w + (m_pose.q.w - m_prevPose.q.w) * t};
    // Opposite quaternions blended half-way give zero: keep the current orientation then.
    if (quat_Dot(q, q) > 0.0f)
        q.Normalize();
    else
        q = m_pose.q;
    m_renderPose.q = q;
    // The model pose is derived from the blend, not blended itself, so the centre of mass keeps
    // its straight path while the body turns.
    rb_ModelPose(m_renderPose, m_centreOfMass, &m_renderModelPose);
}

void TRigidBody::PrepareForSolver()
{
    m_bSolverReady = true;
    Mat33 r, rt, tmp;
    // Uses the current orientation, so the result has to be rebuilt once m_pose changes. Having it
    // in world axes spares the solver a rotation both ways for each impulse.
    m_pose.q.GetMatrix(&r);
    mat33_GetTranspose(&rt, r);
    // Row vectors: a world impulse goes into the body (x R^T), through the inverse tensor, and back (x R).
    rt.Multiply(&tmp, m_invInertia);
    tmp.Multiply(&m_worldInvInertia, r);
}

void TRigidBody::ParkOutOfWorld()
{
    m_nextPose = Pose{{0, 0, 0, 1}, {0, -666666.0f, 0}};
    // Only the predicted poses are moved; the current ones follow when AdvanceFrame runs.
    rb_ModelPose(m_nextPose, m_centreOfMass, &m_nextModelPose);
    Freeze();
}

void TRigidBody::UpdateWorldBounds(const Mat34& modelMatrix)
{
    if (m_pShape)
        m_pShape->m_localBox.GetTransformed(&m_worldBounds, modelMatrix);
    else
        m_worldBounds = AABox{modelMatrix.pos, {0, 0, 0}};
    m_bBoundsValid = true;
}

void TRigidBody::UpdateSweptBounds()
{
    // The box is kept until the flag is cleared, so whoever changes the poses must clear it for a
    // new sweep to be computed.
    if (m_bBoundsValid)
        return;
    Mat34 now, next;
    m_modelPose.GetMatrix(&now);
    m_nextModelPose.GetMatrix(&next);
    AABox a, b;
    UpdateWorldBounds(now);
    // Copied out because the second call overwrites the same member. The union spans the gap as
    // well: 0 to 1 now and 3 to 4 next give 0 to 4, so a fast body is not missed in between.
    a = m_worldBounds;
    UpdateWorldBounds(next);
    b = m_worldBounds;
    a.GetUnion(&m_worldBounds, b);
    m_bBoundsValid = true;
}
