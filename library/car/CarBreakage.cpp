// The car's side of its breakage: doors and bonnets on breakable hinges, the bent car with its wheels
// turned about the pivot, the car split into two halves with a body each, and the placement and
// activation that must take hanging parts off the body's joints and put them back.
#include <cmath>

#include "library/car/TCar.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/THierarchy.h"

namespace
{
const float kDegToRad = float(std::acos(-1.0)) / 180.0f;

// The askew turns of a bent wheel, in steps of 20 and 25 degrees: v less v rounded towards zero to
// a whole step, so that the same bend always turns the same wheel the same way.
constexpr float ASKEW_Z_STEPS = 2.864789f;
constexpr float ASKEW_Z_STEP = 0.3490658f;
constexpr float ASKEW_Y_STEPS = 2.2918313f;
constexpr float ASKEW_Y_STEP = 0.4363323f;

// Every part takes 10 to 40 points from a damaging bend.
constexpr int32_t BEND_DAMAGE_LOW = 10;
constexpr int32_t BEND_DAMAGE_HIGH = 40;

// Bit 0 of m_DamageFlags: the car was split in two.
constexpr uint32_t DAMAGE_SPLIT = 1;

bool Intact(const TCarHingedPart& part)
{
    return !part.m_bLoose && !part.m_bBroken;
}

// A door hangs on its hinges while it is loose or the doors are open, unless a hinge broke.
bool DoorHangs(const TCarHingedPart& door, bool doorsOpen)
{
    return !door.m_bBroken && (door.m_bLoose || doorsOpen);
}

bool BonnetHangs(const TCarHingedPart& bonnet)
{
    return !bonnet.m_bBroken && bonnet.m_bLoose;
}

Mat34 TiltMatrix(float degrees)
{
    Mat34 m;
    m.SetIdentity();
    m.RotateZ(degrees * kDegToRad);
    return m;
}

float AskewTurn(float v, float steps, float step)
{
    return std::trunc(v * steps) * step - v;
}

TRigidBody* MakeHalf(const TRigidBody& whole, int32_t axis, bool negativeSide, const float velocity[6])
{
    auto* half = new TRigidBody();
    half->InitCopy(whole);
    half->m_mass = whole.m_mass * 0.5f;
    half->m_invMass = whole.m_invMass * 2.0f;
    if (half->m_pShape)
        half->m_pShape->Crush(axis, negativeSide);
    half->m_pArticulatedBody = whole.m_pArticulatedBody;
    half->m_pName = whole.m_pName;
    half->m_velocity = Vec3{velocity[0], velocity[1], velocity[2]};
    half->m_angularVelocity = Vec3{velocity[3], velocity[4], velocity[5]};
    // The copy starts with the switch clear: each half is a car body of its own.
    half->m_bKeepContactReports = true;
    half->Activate();
    return half;
}

void DeleteHalf(TRigidBody* half)
{
    if (!half)
        return;
    TCar::ForgetBodyEverywhere(half);
    if (half->m_pArticulatedBody)
        half->m_pArticulatedBody->RemoveBodyConstraints(half);
    half->Deactivate();
    delete half;
}
}  // namespace

// --- doors and bonnets -----------------------------------------------------------------------------

void TCar::HingePart(TCarHingedPart& part)
{
    if (!m_pHierarchy || !m_pBody || !m_pBody->m_pArticulatedBody)
        return;
    TArticulatedBody* joints = m_pBody->m_pArticulatedBody;
    m_pHierarchy->HingePart(part.m_PivotNode, joints, part.m_pHinges);
    for (TConstraint* hinge : part.m_pHinges)
        if (hinge)
            joints->SetBreakLink(hinge, &part.m_bBroken, CAR_HINGE_BREAK_IMPULSE, CAR_HINGE_BREAK_DISTANCE);
}

namespace
{
void FixBack(TCar& car, TCarHingedPart& part)
{
    if (car.m_pHierarchy && car.m_pBody)
        car.m_pHierarchy->UnhingePart(part.m_PivotNode, car.m_pBody->m_pArticulatedBody, part.m_pHinges);
}

// Every hanging door and bonnet fixed back to the body, or hung again; broken ones are left alone.
void FixBackHanging(TCar& car)
{
    for (int32_t i = 0; i < car.m_DoorCount; ++i)
        if (DoorHangs(car.m_pDoors[i], car.m_bDoorsOpen))
            FixBack(car, car.m_pDoors[i]);
    for (int32_t i = 0; i < car.m_BonnetCount; ++i)
        if (BonnetHangs(car.m_pBonnets[i]))
            FixBack(car, car.m_pBonnets[i]);
}

void HingeHanging(TCar& car)
{
    for (int32_t i = 0; i < car.m_DoorCount; ++i)
        if (DoorHangs(car.m_pDoors[i], car.m_bDoorsOpen))
            car.HingePart(car.m_pDoors[i]);
    for (int32_t i = 0; i < car.m_BonnetCount; ++i)
        if (BonnetHangs(car.m_pBonnets[i]))
            car.HingePart(car.m_pBonnets[i]);
}
}  // namespace

bool TCar::ToggleDoors(int32_t /*ignored*/)
{
    if (m_bDoorsOpen)
        CloseDoors();
    else
        OpenDoors();
    return true;
}

void TCar::OpenDoors()
{
    if (m_bDoorsOpen)
        return;
    for (int32_t i = 0; i < m_DoorCount; ++i)
        if (Intact(m_pDoors[i]))
            HingePart(m_pDoors[i]);
    m_bDoorsOpen = 1;
}

void TCar::CloseDoors()
{
    if (!m_bDoorsOpen)
        return;
    m_bDoorsOpen = 0;
    for (int32_t i = 0; i < m_DoorCount; ++i)
        if (Intact(m_pDoors[i]))
            FixBack(*this, m_pDoors[i]);
}

void TCar::UpdateDetachedParts()
{
    if (!m_pHierarchy)
        return;
    for (int32_t i = 0; i < m_DoorCount; ++i)
    {
        TCarHingedPart& door = m_pDoors[i];
        if (!Intact(door) || !m_pHierarchy->IsBitLoose(door.m_PivotNode))
            continue;
        door.m_bLoose = 1;
        // Open doors hang already.
        if (!m_bDoorsOpen)
            HingePart(door);
    }
    for (int32_t i = 0; i < m_BonnetCount; ++i)
    {
        TCarHingedPart& bonnet = m_pBonnets[i];
        if (!Intact(bonnet) || !m_pHierarchy->IsBitLoose(bonnet.m_PivotNode))
            continue;
        bonnet.m_bLoose = 1;
        HingePart(bonnet);
    }
}

void TCar::RepairDoorsAndBonnets()
{
    for (int32_t i = 0; i < m_DoorCount; ++i)
    {
        TCarHingedPart& door = m_pDoors[i];
        if (door.m_bBroken)
        {
            door.m_bBroken = 0;
            door.m_bLoose = 0;
            FixBack(*this, door);
            if (m_bDoorsOpen)
                HingePart(door);
        }
        if (door.m_bLoose)
        {
            door.m_bLoose = 0;
            if (!m_bDoorsOpen)
                FixBack(*this, door);
        }
    }
    for (int32_t i = 0; i < m_BonnetCount; ++i)
    {
        TCarHingedPart& bonnet = m_pBonnets[i];
        if (!bonnet.m_bLoose && !bonnet.m_bBroken)
            continue;
        bonnet.m_bLoose = 0;
        bonnet.m_bBroken = 0;
        FixBack(*this, bonnet);
    }
}

// --- bending ---------------------------------------------------------------------------------------

void TCar::Bend(float angleX, float angleY, float angleZ, const Vec3& pivot, float referenceZ, bool damaging)
{
    if (m_bBent)
        return;
    ApplyBend(angleX, angleY, angleZ, pivot, referenceZ, damaging ? CARBEND_DAMAGING : CARBEND_PLAIN);
    m_bBent = 1;
}

void TCar::Unbend(float angleX, float angleY, float angleZ, const Vec3& pivot, float referenceZ)
{
    if (!m_bBent)
        return;
    FollowWheelMounts(0.0f, true);
    ApplyBend(-angleX, -angleY, -angleZ, pivot, referenceZ, CARBEND_UNDO);
    m_bBent = 0;
}

bool TCar::IsOnBentSide(const Vec3& modelPoint) const
{
    return m_BendPivot.z < m_BendReferenceZ ? modelPoint.z < m_BendPivot.z : modelPoint.z > m_BendPivot.z;
}

void TCar::ApplyBend(float angleX, float angleY, float angleZ, const Vec3& pivot, float referenceZ, int32_t type)
{
    if (!m_pHierarchy || !m_pBody)
        return;
    m_pHierarchy->Bend(angleX, angleY, angleZ, pivot, referenceZ);
    m_BendAngles[0] = angleX;
    m_BendAngles[1] = angleY;
    m_BendAngles[2] = angleZ;
    m_BendPivot = pivot;
    m_BendReferenceZ = referenceZ;

    Mat34 bend;
    bend.SetIdentity();
    bend.RotateY(angleY);
    bend.RotateX(angleX);
    bend.RotateZ(angleZ);
    Vec3 turned;
    pivot.Rotate(&turned, bend.rot);
    bend.pos = pivot - turned;
    m_BendMatrix = bend;

    const bool undo = type == CARBEND_UNDO;
    const Vec3 com = m_pBody->m_centreOfMass;
    TCollisionShape* shape = m_pBody->m_pShape;
    for (int32_t i = 0; i < m_WheelCount; ++i)
    {
        TCarWheel& w = m_pWheels[i];
        // The mount in the model frame, the frame of the pivot.
        Mat34 mount;
        m_pHierarchy->GetNodeMatrix(&mount, w.m_OffsetNode);
        if (!IsOnBentSide(mount.pos))
            continue;
        if (!undo)
            mount.Multiply(&mount, bend);
        w.m_Tilt = TiltMatrix(w.m_TiltDeg);
        if (!undo)
        {
            const float fi = float(i);
            w.m_Tilt.RotateZ(AskewTurn(33.0f * angleX + 11.0f * angleY + 7.0f * angleZ + fi, ASKEW_Z_STEPS, ASKEW_Z_STEP));
            w.m_Tilt.RotateY(AskewTurn(23.0f * angleX + 3.0f * angleY + 17.0f * angleZ + fi, ASKEW_Y_STEPS, ASKEW_Y_STEP));
        }
        // The probe hangs from the wheel's lowest point, as the car's construction hangs it.
        if (shape && i < shape->m_probeCount)
        {
            const Vec3 down = w.m_Tilt.rot.Row(1) * -w.m_Radius;
            Vec3 low;
            mount.TransformPoint(&low, down);
            const TCollisionEdge probe = shape->m_pProbes[i];
            const Vec3 start = low + w.m_SuspDir * w.m_SuspTop;
            const Vec3 end = low + w.m_SuspDir * w.m_SuspBottom;
            shape->m_pVertices[probe.a] = start;
            shape->m_pVertices[probe.b] = end;
            shape->m_localBox.AddPoint(start);
            shape->m_localBox.AddPoint(end);
        }
        mount.pos -= com;
        w.m_Mount = mount;
    }

    if (type == CARBEND_DAMAGING)
        DamageAllParts(BEND_DAMAGE_LOW, BEND_DAMAGE_HIGH);
}

void TCar::ResetWheelMounts()
{
    if (!m_pHierarchy || !m_pBody)
        return;
    const Vec3 com = m_pBody->m_centreOfMass;
    for (int32_t i = 0; i < m_WheelCount; ++i)
    {
        TCarWheel& w = m_pWheels[i];
        m_pHierarchy->GetNodeMatrix(&w.m_Mount, w.m_OffsetNode);
        w.m_Mount.pos -= com;
        w.m_Tilt = TiltMatrix(w.m_TiltDeg);
    }
}

void TCar::FollowWheelMounts(float /*step*/, bool reset)
{
    UpdateWheelMisalignment();
    if (reset)
        ResetWheelMounts();
}

// --- splitting -------------------------------------------------------------------------------------

void TCar::SplitBody(int32_t axis)
{
    // The axis may come from another player.
    if ((axis != 0 && axis != 2) || m_bSplit || !m_pBody || !m_pHierarchy)
        return;
    ReleaseMortarTail();
    // Hanging parts go back on the body first: once they are no longer loose nothing else would fix
    // them back, not even the repair.
    FixBackHanging(*this);
    for (int32_t i = 0; i < m_DoorCount; ++i)
        m_pDoors[i].m_bLoose = 0;
    for (int32_t i = 0; i < m_BonnetCount; ++i)
        m_pBonnets[i].m_bLoose = 0;
    CloseDoors();

    TRigidBody* whole = m_pBody;
    if (whole->m_pArticulatedBody)
        whole->m_pArticulatedBody->RemoveBodyConstraints(whole);
    whole->Deactivate();
    m_pSavedBody = whole;
    m_pBody = MakeHalf(*whole, axis, true, m_LastVelocity);
    m_pSecondBody = MakeHalf(*whole, axis, false, m_LastVelocity);

    m_pSavedHierarchy = m_pHierarchy;
    m_pHierarchy = m_pSavedHierarchy->MakeSplitHalf(axis, 1);
    m_pSecondHierarchy = m_pSavedHierarchy->MakeSplitHalf(axis, 0);
    m_bSplit = 1;
    m_SplitAxis = axis;
}

void TCar::Split(int32_t axis)
{
    SplitBody(axis);
    m_Damage.m_PartDamage[CARPART_ENGINE] = 99;
    CheckWasted();
    m_Damage.m_DamageFlags |= DAMAGE_SPLIT;
}

void TCar::Unsplit()
{
    if (m_pSavedBody && m_pSecondBody)
    {
        TRigidBody* whole = m_pSavedBody;
        whole->SetPose(m_pBody->m_pose);
        whole->m_velocity = Vec3{0.0f, 0.0f, 0.0f};
        whole->m_angularVelocity = Vec3{0.0f, 0.0f, 0.0f};
        whole->ResetMotion();
        // The car holds the whole body again before the halves go, as every car forgets them.
        TRigidBody* halves[2] = {m_pBody, m_pSecondBody};
        m_pBody = whole;
        m_pSecondBody = nullptr;
        m_pSavedBody = nullptr;
        for (TRigidBody* half : halves)
            DeleteHalf(half);
        whole->Activate();
    }
    if (m_pSavedHierarchy && m_pSecondHierarchy)
    {
        // The halves share the whole one's nodes and bodies: they go first.
        delete m_pHierarchy;
        delete m_pSecondHierarchy;
        m_pHierarchy = m_pSavedHierarchy;
        m_pSecondHierarchy = nullptr;
        m_pSavedHierarchy = nullptr;
    }
    m_bSplit = 0;
}

// --- placement and activation ----------------------------------------------------------------------

void TCar::SetPose(const Pose& pose)
{
    Reset();
    if (!m_pBody)
        return;
    m_pBody->SetPose(pose);
    m_pBody->ResetMotion();
    FixBackHanging(*this);
    const bool refitTail = m_bMortarTail && !m_bMortarReleased;
    if (refitTail)
        ReleaseMortarTail();
    if (m_pBody->m_pArticulatedBody)
        m_pBody->m_pArticulatedBody->RemoveBodyConstraints(m_pBody);
    HingeHanging(*this);
    if (refitTail)
        FitMortarTail();
}

void TCar::Deactivate()
{
    FixBackHanging(*this);
    if (m_bMortarTail && !m_bMortarReleased)
        ReleaseMortarTail();
    if (m_pBody)
    {
        if (m_pBody->m_pArticulatedBody)
            m_pBody->m_pArticulatedBody->RemoveBodyConstraints(m_pBody);
        m_pBody->Deactivate();
    }
    m_bDeactivated = 1;
}

void TCar::Activate()
{
    if (m_pBody)
        m_pBody->Activate();
    // Broken parts too: for a bit already off the body this only renews its hinges' break settings.
    for (int32_t i = 0; i < m_DoorCount; ++i)
        if (m_pDoors[i].m_bLoose || m_bDoorsOpen)
            HingePart(m_pDoors[i]);
    for (int32_t i = 0; i < m_BonnetCount; ++i)
        if (m_pBonnets[i].m_bLoose)
            HingePart(m_pBonnets[i]);
    m_bDeactivated = 0;
}
