// Joint lists, the joint rows each pass hands to the island solve, and the angle break at the end of
// a step.
#include "library/dynamics/TConstraint.h"

#include "library/dynamics/DynamicsStepInternal.h"
#include "library/dynamics/TContactRow.h"
#include "library/dynamics/TRigidBody.h"

TPtrList TArticulatedBody::ArticulatedBodyList;

namespace
{
// How hard a violated angular limit is pushed back, and the most of the violation one step corrects.
constexpr float JOINT_LIMIT_GAIN = 5.0f;
constexpr float JOINT_LIMIT_MAX_ERROR = 0.5f;
// How hard the anchors are pulled together: the solve leaves the anchor moving at -20 x its offset.
constexpr float JOINT_POINT_GAIN = 20.0f;

Vec3 RotateBy(const Quat& q, const Vec3& v)
{
    Vec3 out;
    quat_RotateVector(&out, q, v);
    return out;
}

Vec3 InverseRotateBy(const Quat& q, const Vec3& v)
{
    Vec3 out;
    quat_InverseRotateVector(&out, q, v);
    return out;
}

// Where the joint's B side holds A's anchor: B's pose applied to anchorB, or the world point.
Vec3 AnchorOfB(const TConstraint& j)
{
    if (!j.m_pBodyB)
        return j.m_anchorB;
    Vec3 p;
    j.m_pBodyB->m_pose.TransformPoint(&p, j.m_anchorB);
    return p;
}

bool IsBroken(const TConstraint& j)
{
    return j.m_pBroken && *j.m_pBroken != 0;
}

void PrepareBody(TRigidBody* body)
{
    if (body && !body->m_bSolverReady)
        body->PrepareForSolver();
}

TContactRow* MakeRow(TBodyIsland** islands, TRigidBody* a, TRigidBody* b, const Vec3& normal, const Vec3& armA,
                     const Vec3& armB, float target, uint8_t bounded, TConstraint* joint)
{
    TContactRow* row = TDynamics::NewRow(islands, a, b, nullptr);
    if (!row)
        return nullptr;
    row->bodyA = a;
    row->bodyB = b;
    row->normal = normal;
    row->point = Vec3{0, 0, 0};
    row->armA = armA;
    row->armB = armB;
    row->target = target;
    row->surfaceTerm = 0.0f;
    row->patch = 0;
    row->bounded = bounded;
    row->frictional = 0;
    row->joint = joint;
    row->impulse = Vec3{0, 0, 0};
    row->feature = 0;
    return row;
}

// A limit row between the axis tips P + tipA (on A) and P + tipB (on B): the tips are pushed towards
// each other until the violation err is gone.
void AddTipRow(TBodyIsland** islands, TRigidBody* a, TRigidBody* b, const Vec3& p, const Vec3& tipA,
               const Vec3& tipB, float err, TConstraint* joint)
{
    Vec3 d = tipB - tipA;
    // Unit axes only meet here when they differ; a degenerate (zero) axis has no direction to push.
    if (d.LengthSq() == 0.0f)
        return;
    vec3_NormalizeInPlace(d);
    if (err > JOINT_LIMIT_MAX_ERROR)
        err = JOINT_LIMIT_MAX_ERROR;
    const Vec3 pa = p + tipA;
    const Vec3 pb = p + tipB;
    const float u = DotProduct(d, a->GetPointVelocity(pa) - b->GetPointVelocity(pb));
    MakeRow(islands, a, b, d, pa - a->m_pose.pos, pb - b->m_pose.pos, u - JOINT_LIMIT_GAIN * err, 1, joint);
}

void BuildLimitRows(TBodyIsland** islands, TConstraint* j)
{
    TRigidBody* a = j->m_pBodyA;
    TRigidBody* b = j->m_pBodyB;
    if (b)
    {
        const Vec3 p = a->m_pose.pos + RotateBy(a->m_pose.q, j->m_anchorA);
        Vec3 axA = RotateBy(a->m_nextPose.q, j->m_axisA);
        const Vec3 axB = RotateBy(b->m_nextPose.q, j->m_axisB);
        const float err = j->m_limit1 - DotProduct(axA, axB);
        if (err > 0.0f)
            AddTipRow(islands, a, b, p, axA, axB, err, j);
        if (j->m_limit2 > -1.0f)
        {
            // The second axis of B is held square to A's axis, from whichever side it is on.
            const Vec3 ax2 = RotateBy(b->m_nextPose.q, j->m_axis2B);
            const float k = DotProduct(axA, ax2);
            if (k != 0.0f)
            {
                if (k > 0.0f)
                    axA = -axA;
                AddTipRow(islands, a, b, p, axA, ax2, k > 0.0f ? k : -k, nullptr);
            }
        }
        return;
    }
    // World joint: A's view of the axis against the fixed world axis.
    const Vec3 axA = RotateBy(a->m_nextPose.q, j->m_axisB);
    const float err = j->m_limit1 - DotProduct(axA, j->m_axisA);
    if (err <= 0.0f)
        return;
    Vec3 d = axA - j->m_axisA;
    if (d.LengthSq() == 0.0f)
        return;
    vec3_NormalizeInPlace(d);
    const Vec3 zero{0, 0, 0};
    MakeRow(islands, a, nullptr, d, zero, zero, DotProduct(a->m_velocity, d), 1, nullptr);
}

void BuildPointRows(TBodyIsland** islands, TConstraint* j)
{
    TRigidBody* a = j->m_pBodyA;
    TRigidBody* b = j->m_pBodyB;
    const Vec3 anchor = a->m_pose.pos + j->m_armA;
    const Vec3 e = anchor - AnchorOfB(*j);
    Vec3 w = a->GetPointVelocity(anchor);
    if (b)
        w -= b->GetPointVelocity(b->m_pose.pos + j->m_armB);
    static const Vec3 s_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int32_t i = 0; i < 3; ++i)
        MakeRow(islands, a, b, s_axes[i], j->m_armA, j->m_armB, w.Get(i) + JOINT_POINT_GAIN * e.Get(i), 0, nullptr);
}

void BuildListRows(TBodyIsland** islands, TArticulatedBody* list)
{
    bool active = false;
    for (TArticulatedBody::Node* n = list->m_pHead; n; n = n->next)
    {
        const TRigidBody* a = n->joint->m_pBodyA;
        active = active || a->IsSimulated() || a->IsTouched();
    }
    list->m_bActive = active ? 1 : 0;
    if (!active)
        return;

    for (TArticulatedBody::Node* n = list->m_pHead; n; n = n->next)
    {
        TConstraint* j = n->joint;
        const TRigidBody* a = j->m_pBodyA;
        j->m_armA = RotateBy(a->m_pose.q, j->m_anchorA);
        if (const TRigidBody* b = j->m_pBodyB)
        {
            const Vec3 anchor = a->m_pose.pos + j->m_armA;
            if (j->m_pBroken && (anchor - AnchorOfB(*j)).LengthSq() > j->m_breakDistanceSq)
                *j->m_pBroken = 1;
            j->m_armB = anchor - b->m_pose.pos;
        }
        else
        {
            j->m_armB = Vec3{0, 0, 0};
        }
    }

    for (TArticulatedBody::Node* n = list->m_pHead; n; n = n->next)
    {
        TConstraint* j = n->joint;
        if (IsBroken(*j))
            continue;
        PrepareBody(j->m_pBodyA);
        PrepareBody(j->m_pBodyB);
        if (j->m_limit1 > -1.0f)
            BuildLimitRows(islands, j);
        BuildPointRows(islands, j);
        j->m_pBodyA->m_bConstrained = true;
        j->m_pBodyA->MarkTouched();
        if (j->m_pBodyB)
        {
            j->m_pBodyB->m_bConstrained = true;
            j->m_pBodyB->MarkTouched();
        }
    }
}

// The first joint of an active list whose two bodies' views of the hinge axis have parted further
// than its break angle, or null.
TConstraint* FindAngleBreak(const TArticulatedBody& list)
{
    if (!list.m_bActive)
        return nullptr;
    for (const TArticulatedBody::Node* n = list.m_pHead; n; n = n->next)
    {
        TConstraint* j = n->joint;
        if (j->m_breakCos <= -1.0f)
            continue;
        const Vec3 axA = RotateBy(j->m_pBodyA->m_nextPose.q, j->m_axisB);
        const Vec3 axB = j->m_pBodyB ? RotateBy(j->m_pBodyB->m_nextPose.q, j->m_axisB) : j->m_axisA;
        if (j->m_breakCos - DotProduct(axA, axB) > 0.0f)
            return j;
    }
    return nullptr;
}
}  // namespace

TConstraint::TConstraint()
    : m_pBodyA(nullptr),
      m_pBodyB(nullptr),
      m_anchorA{0, 0, 0},
      m_anchorB{0, 0, 0},
      m_armA{0, 0, 0},
      m_armB{0, 0, 0},
      m_id(0),
      m_limit1(-1.0f),
      m_limit2(-2.0f),
      m_axisA{0, 0, 0},
      m_axisB{0, 0, 0},
      m_axis2B{0, 0, 0},
      m_breakCos(-1.0f),
      m_breakAxisA{0, 0, 0},
      m_breakAxisB{0, 0, 0},
      m_pfnOnBreak(nullptr),
      m_pBreakUserData(nullptr),
      m_pBroken(nullptr),
      m_breakImpulse(10.0f),
      m_breakDistanceSq(0.04f)
{
}

TArticulatedBody::TArticulatedBody() : m_count(0), m_pHead(nullptr), m_pTail(nullptr), m_bActive(0) {}

TArticulatedBody::~TArticulatedBody()
{
    Clear();
    // An owner that forgot to take its list out must not leave the step walking freed memory.
    ArticulatedBodyList.Remove(this);
}

namespace
{
TConstraint* NewJoint(TRigidBody* a, TRigidBody* b, const Vec3& anchorA)
{
    TConstraint* j = new TConstraint;
    j->m_pBodyA = a;
    j->m_pBodyB = b;
    j->m_anchorA = anchorA;
    Vec3 world;
    a->m_pose.TransformPoint(&world, anchorA);
    if (b)
        b->m_pose.InverseTransformPoint(&j->m_anchorB, world);
    else
        j->m_anchorB = world;
    return j;
}

TConstraint* AppendJoint(TArticulatedBody& list, TConstraint* j)
{
    TArticulatedBody::Node* node = new TArticulatedBody::Node{j, nullptr};
    if (list.m_pTail)
        list.m_pTail->next = node;
    else
        list.m_pHead = node;
    list.m_pTail = node;
    j->m_id = ++list.m_count;
    return j;
}
}  // namespace

TConstraint* TArticulatedBody::Add(TRigidBody* a, TRigidBody* b, const Vec3& anchorA, float limit1)
{
    TConstraint* j = NewJoint(a, b, anchorA);
    j->m_limit1 = limit1;
    j->m_limit2 = -2.0f;
    j->m_breakCos = -1.0f;
    // The hinge axis runs from A's centre through the anchor. A joint at the centre itself has no such
    // direction; its axes stay zero and its limits never act.
    Vec3 n = RotateBy(a->m_pose.q, anchorA);
    if (n.LengthSq() > 0.0f)
        vec3_NormalizeInPlace(n);
    if (b)
    {
        j->m_axisA = InverseRotateBy(a->m_pose.q, n);
        j->m_axisB = InverseRotateBy(b->m_pose.q, n);
    }
    else
    {
        j->m_axisA = n;
        j->m_axisB = InverseRotateBy(a->m_pose.q, n);
    }
    return AppendJoint(*this, j);
}

TConstraint* TArticulatedBody::AddWithAxes(TRigidBody* a, TRigidBody* b, const Vec3& axisA, const Vec3& axisB,
                                           const Vec3& axis2B, const Vec3& anchorA, float limit1, float limit2)
{
    TConstraint* j = NewJoint(a, b, anchorA);
    j->m_axisA = axisA;
    j->m_axisB = axisB;
    j->m_axis2B = axis2B;
    j->m_limit1 = limit1;
    j->m_limit2 = limit2;
    j->m_breakCos = -1.0f;
    return AppendJoint(*this, j);
}

namespace
{
bool HoldsJoint(const TArticulatedBody& list, const TConstraint* joint)
{
    for (const TArticulatedBody::Node* n = list.m_pHead; n; n = n->next)
        if (n->joint == joint)
            return true;
    return false;
}
}  // namespace

void TArticulatedBody::SetBreakAngle(TConstraint* joint, const Vec3& axisA, const Vec3& axisB, float breakCos,
                                     void (*onBreak)(void*), void* userData)
{
    if (!HoldsJoint(*this, joint))
        return;
    joint->m_breakAxisA = axisA;
    joint->m_breakAxisB = axisB;
    joint->m_breakCos = breakCos;
    joint->m_pfnOnBreak = onBreak;
    joint->m_pBreakUserData = userData;
}

void TArticulatedBody::SetBreakLink(TConstraint* joint, uint8_t* broken, float breakImpulse, float breakDistance)
{
    if (!HoldsJoint(*this, joint))
        return;
    joint->m_pBroken = broken;
    joint->m_breakImpulse = breakImpulse;
    joint->m_breakDistanceSq = breakDistance * breakDistance;
}

void TArticulatedBody::Remove(TConstraint* joint)
{
    // A joint of another list (or one already gone) is not ours to delete.
    Node* prev = nullptr;
    for (Node* n = m_pHead; n; prev = n, n = n->next)
    {
        if (n->joint != joint)
            continue;
        (prev ? prev->next : m_pHead) = n->next;
        if (m_pTail == n)
            m_pTail = prev;
        --m_count;
        delete n->joint;
        delete n;
        return;
    }
}

void TArticulatedBody::RemoveBodyConstraints(TRigidBody* body)
{
    Node* prev = nullptr;
    Node* n = m_pHead;
    while (n)
    {
        Node* next = n->next;
        TConstraint* j = n->joint;
        // A breakable joint stays: its owner watches the flag and takes it away itself.
        if ((j->m_pBodyA == body || j->m_pBodyB == body) && !j->m_pBroken)
        {
            (prev ? prev->next : m_pHead) = next;
            if (m_pTail == n)
                m_pTail = prev;
            --m_count;
            delete j;
            delete n;
        }
        else
        {
            prev = n;
        }
        n = next;
    }
}

void TArticulatedBody::Clear()
{
    Node* n = m_pHead;
    while (n)
    {
        Node* next = n->next;
        delete n->joint;
        delete n;
        n = next;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
    m_count = 0;
}

void dyn_BuildJointRows(TBodyIsland** islands)
{
    for (void* item : TArticulatedBody::ArticulatedBodyList)
        BuildListRows(islands, static_cast<TArticulatedBody*>(item));
}

void dyn_ApplyJointBreaks()
{
    // A break callback is the owner's code: it may remove other joints, take lists out of the global
    // list or delete them. So the joint is unlinked and deleted before its callback runs, nothing of
    // the walk is kept across the call, and the walk starts again from the head. Joints that held
    // are tested again, which changes nothing: the poses do not move here.
    bool again = true;
    while (again)
    {
        again = false;
        for (void* item : TArticulatedBody::ArticulatedBodyList)
        {
            TArticulatedBody* list = static_cast<TArticulatedBody*>(item);
            TConstraint* j = FindAngleBreak(*list);
            if (!j)
                continue;
            void (*onBreak)(void*) = j->m_pfnOnBreak;
            void* userData = j->m_pBreakUserData;
            list->Remove(j);
            if (onBreak)
                onBreak(userData);
            again = true;
            break;
        }
    }
}
