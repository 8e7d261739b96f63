// Plank bridges. The input is a bridge asset (plank model, plank body, plank count, start, end, plank
// length) over a fixed plank model "plank.hie" and plank body "plank.dcol"; it is also read as a
// bridge list, whose names may name it. Whatever hangs is stepped, interpolated and drawn, and must
// leave no joints, bodies or models behind when it goes.
#include <cmath>

#include "ai/ArticulatedBridge.h"
#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
void StepList(ArticulatedBridgeList& list)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        list.Step(0.04f);
        TDynamics::Step(0.04f);
    }
    list.Interpolate(0.04f, 0.5f);
    list.Draw();
    list.m_bCollisionDebug = 1;
    list.Draw();
    for (int32_t b = 0; b < list.GetCount(); ++b)
        for (int32_t i = 0; i < list.GetBridge(b)->GetPlankCount(); ++i)
            if (!std::isfinite(list.GetBridge(b)->GetPlankBody(i)->m_renderPose.pos.x))
                fuzz::Broken("a plank's pose is not finite");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        THieWriteDesc model;
        Mat34 identity;
        identity.SetIdentity();
        model.matrices = {{identity, ""}};
        model.nodes = {{HNODE_TRANSFORM, 0, -1, -1}};
        assets.Put("plank.hie", hie_WriteDescriptor(model));
        const std::vector<uint8_t> body = dyntest::BodyBlock(50.0f, Vec3{5.0f, 0.1f, 1.0f});
        assets.Put("plank.dcol", body.data(), body.size());
        TDynamics::Init(nullptr, 0.0f);
        return true;
    }();
    (void)s_bReady;
    RecordingRender* const render = fuzz::HierarchyRender();
    g_pRender = render;
    assets.Put("fuzz_bridge.txt", data, size);
    const int32_t bodies = TRigidBody::GetLiveCount();
    const int32_t models = THierarchy::GetLiveCount();
    fuzz::Refusable([] {
        ArticulatedBridgeList list("");
        ArticulatedBridge bridge("fuzz_bridge.txt");
        if (bridge.GetPlankCount() < 1 || bridge.GetPlankCount() > BRIDGE_MAX_PLANKS)
            fuzz::Broken("a bridge of a refused plank count");
        if (bridge.GetJoints().m_count != 2 * bridge.GetPlankCount() + 2)
            fuzz::Broken("a bridge without its hinges");
    });
    fuzz::Refusable([] {
        ArticulatedBridgeList list("fuzz_bridge.txt");
        StepList(list);
    });
    g_pRender = nullptr;
    if (TArticulatedBody::ArticulatedBodyList.Count() != 0)
        fuzz::Broken("joints were left in the dynamics' list");
    if (TRigidBody::GetLiveCount() != bodies || THierarchy::GetLiveCount() != models)
        fuzz::Broken("planks were left behind");
    return 0;
}
