/*
 * Carries out the hierarchy's requests on rigid bodies, collision shapes and joint lists, through
 * one shared object that holds no data of its own. Bodies and shapes made here are allocated with
 * new and go back through the matching destroy call. Reads and writes of a child's flags first
 * look up its slot, which must agree in both parent and child. A breaking hinge carries a callback
 * that later turns the attached bit into a freely colliding body.
 */
#include "library/dynamics/HierarchyDynamics.h"

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TBuffer.h"
#include "library/scene/THierarchy.h"

namespace
{
// The child's slot among its parent's children; -1 when it is not one of them.
int32_t ChildSlot(const TRigidBody* parent, const TRigidBody* child)
{
    if (!parent || !child || child->m_pParent != parent)
        return -1;
    const int32_t i = child->m_childIndex;
    // The stored index counts only if the parent's array confirms it. The bound is the flag count
    // because callers use the slot to index m_pChildFlags: with a count of 4, index 4 gives -1.
    return i >= 0 && i < parent->m_childFlagCount && parent->m_ppChildren[i] == child ? i : -1;
}

// The three flags change together, so clearing them undoes exactly what setting them did.
void SetExcluded(TRigidBody* body, bool excluded)
{
    body->m_bNoBodyContacts = excluded;
    body->m_bNoWorldCollision = excluded;
    body->m_bNoBodyCollision = excluded;
}

// The hinge of a loose bit broke: the bit falls as a body of its own.
void FreeHingedBit(void* data)
{
    auto* bit = static_cast<TRigidBody*>(data);
    const int32_t slot = ChildSlot(bit->m_pParent, bit);
    // Only the HBIT_COLLIDES bit is cleared and the slot's other flags stay. A bit without a valid
    // slot skips this but is still freed below.
    if (slot >= 0)
        bit->m_pParent->m_pChildFlags[slot] &= uint8_t(~HBIT_COLLIDES);
    // The exclusions are lifted between the two calls, so that Activate already sees a body that
    // may collide.
    bit->Deactivate();
    SetExcluded(bit, false);
    bit->Activate();
}

class TBodyDynamics final : public THierarchyDynamics
{
public:
    int32_t NewGroupId() override { return int32_t(TRigidBody::NewGroupId()); }

    TRigidBody* CreateBody(const TBuffer& description, const TString& assetName, int32_t groupId) override
    {
        TRigidBody* body = new TRigidBody;
        try
        {
            body->InitFromDesc(description.GetData(), description.Size(), assetName.c_str());
        }
        catch (...)
        {
            // A failed initialisation must not leak the half-made body; the caller gets the
            // original exception and no body.
            delete body;
            throw;
        }
        // The hierarchy keeps its body names for as long as its bodies.
        body->m_pName = &assetName;
        body->m_groupId = uint32_t(groupId);
        return body;
    }

    void DestroyBody(TRigidBody* body) override { delete body; }

    void GetBodyMatrix(const TRigidBody* body, Mat34* out) override { body->m_pose.GetMatrix(out); }

    void AttachChild(TRigidBody* parent, TRigidBody* child) override { parent->AttachChild(child); }

    void StepChildren(TRigidBody* parent, float dt) override
    {
        // Slots may be empty, and a child for which ChildSteps says no is left alone;
        // InterpolateChildren applies the same test, so both treat the same children.
        for (int32_t i = 0; i < parent->m_childCount; ++i)
            if (parent->m_ppChildren[i] && parent->ChildSteps(i))
                parent->m_ppChildren[i]->Step(dt);
    }

    int32_t InterpolateChildren(TRigidBody* parent, float t) override
    {
        for (int32_t i = 0; i < parent->m_childCount; ++i)
            if (parent->m_ppChildren[i] && parent->ChildSteps(i))
                parent->m_ppChildren[i]->Interpolate(t);
        // This is the number of slots, not of children interpolated: with three slots, one of them
        // empty, it is still 3.
        return parent->m_childCount;
    }

    void DestroyShape(TCollisionShape* shape) override { delete shape; }

    bool GetBodyBox(const TRigidBody* body, Vec3* centre, Vec3* halfExtents) override
    {
        // On false the outputs are left unwritten, so the caller must check the result before
        // using them.
        if (!body->m_pShape)
            return false;
        *centre = body->m_pShape->m_localBox.centre;
        *halfExtents = body->m_pShape->m_localBox.half;
        return true;
    }

    TCollisionShape* LoadShape(const char* assetName) override { return new TCollisionShape(assetName); }

    TCollisionShape* CopyShape(const TCollisionShape& source) override { return new TCollisionShape(source); }

    uint8_t GetChildFlags(const TRigidBody* parent, const TRigidBody* child) override
    {
        const int32_t slot = ChildSlot(parent, child);
        // A body that is not a child of this parent reads as 0, just like a child with no flags
        // set.
        return slot >= 0 ? parent->m_pChildFlags[slot] : 0;
    }

    void SetChildFlags(TRigidBody* parent, TRigidBody* child, uint8_t flags) override
    {
        const int32_t slot = ChildSlot(parent, child);
        // For a body that is not a child of this parent the call does nothing and reports nothing.
        if (slot >= 0)
            parent->m_pChildFlags[slot] = flags;
    }

    Vec3 GetVelocity(const TRigidBody* body) override { return body->m_velocity; }
    void SetVelocity(TRigidBody* body, const Vec3& velocity) override { body->m_velocity = velocity; }
    void GetBodyModelMatrix(const TRigidBody* body, Mat34* out) override { body->m_modelPose.GetMatrix(out); }

    // The matrix places the model's origin, while the body's pose sits at its centre of mass, so
    // the rotated offset is added. Without rotation, a model at (10, 0, 0) with its centre of mass
    // at (0, 1, 0) gives a pose at (10, 1, 0).
    void PlaceBody(TRigidBody* body, const Mat34& model) override
    {
        Pose pose;
        quat_FromMat33(&pose.q, model.rot);
        pose.q.Normalize();
        Vec3 offset;
        pose.Rotate(&offset, body->m_centreOfMass);
        pose.pos = model.pos + offset;
        body->SetPose(pose);
    }

    void SetCollisionExcluded(TRigidBody* body, bool excluded) override { SetExcluded(body, excluded); }
    void SetSimulated(TRigidBody* body, bool on) override { body->SetSimulated(on); }
    void ResetMotion(TRigidBody* body) override { body->ResetMotion(); }

    void UpdateWorldBounds(TRigidBody* body) override
    {
        Mat34 model;
        body->m_modelPose.GetMatrix(&model);
        body->UpdateWorldBounds(model);
    }

    void Deactivate(TRigidBody* body) override { body->Deactivate(); }
    TArticulatedBody* GetJointList(TRigidBody* body) override { return body->m_pArticulatedBody; }

    TConstraint* AddJoint(TArticulatedBody* list, TRigidBody* a, TRigidBody* b, const Vec3& anchorA,
                          float limit1) override
    {
        return list->Add(a, b, anchorA, limit1);
    }

    TConstraint* AddBreakingHinge(TArticulatedBody* list, TRigidBody* a, TRigidBody* b, const Vec3& axisA,
                                  const Vec3& axisB, const Vec3& axis2B, const Vec3& anchorA) override
    {
        TConstraint* joint = list->AddWithAxes(a, b, axisA, axisB, axis2B, anchorA, 0.0f, 0.0f);
        // The callback receives b as its data, so b must be the bit that comes loose and must
        // still exist when the hinge breaks.
        list->SetBreakAngle(joint, axisA, axisB, 0.1f, FreeHingedBit, b);
        return joint;
    }

    void RemoveJoint(TArticulatedBody* list, TConstraint* joint) override { list->Remove(joint); }
    void RemoveBodyJoints(TArticulatedBody* list, TRigidBody* body) override { list->RemoveBodyConstraints(body); }
};

TBodyDynamics s_Dynamics;
}  // namespace

THierarchyDynamics* dyn_GetHierarchyDynamics()
{
    return &s_Dynamics;
}
