#include "library/dynamics/HierarchyDynamics.h"

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TBuffer.h"
#include "library/scene/THierarchy.h"

namespace
{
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
        for (int32_t i = 0; i < parent->m_childCount; ++i)
            if (parent->m_ppChildren[i] && parent->ChildSteps(i))
                parent->m_ppChildren[i]->Step(dt);
    }

    int32_t InterpolateChildren(TRigidBody* parent, float t) override
    {
        for (int32_t i = 0; i < parent->m_childCount; ++i)
            if (parent->m_ppChildren[i] && parent->ChildSteps(i))
                parent->m_ppChildren[i]->Interpolate(t);
        return parent->m_childCount;
    }

    void DestroyShape(TCollisionShape* shape) override { delete shape; }

    bool GetBodyBox(const TRigidBody* body, Vec3* centre, Vec3* halfExtents) override
    {
        if (!body->m_pShape)
            return false;
        *centre = body->m_pShape->m_localBox.centre;
        *halfExtents = body->m_pShape->m_localBox.half;
        return true;
    }

    TCollisionShape* LoadShape(const char* assetName) override { return new TCollisionShape(assetName); }

    TCollisionShape* CopyShape(const TCollisionShape& source) override { return new TCollisionShape(source); }
};

TBodyDynamics s_Dynamics;
}  // namespace

THierarchyDynamics* dyn_GetHierarchyDynamics()
{
    return &s_Dynamics;
}
