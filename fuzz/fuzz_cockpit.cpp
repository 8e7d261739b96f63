// The cockpit block of a car descriptor: the descriptor text, then after a "----" line the defines
// file it may name as "fuzz.h". The models "fuzz_cockpit.hie" and the stand-alone wheel have a
// steering wheel; "fuzz_nowheel.hie" has none. The cockpit is read for a car without a hierarchy, so a
// driver node the defines resolve is outside the car. A block that loads holds finite placements, a
// model with a steering wheel or none, and leaves the camera's near clip exactly as it found it.
#include <cmath>

#include "fuzz/FuzzCommon.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"
#include "vehicles/TCamera.h"
#include "vehicles/TCarCockpit.h"

namespace
{
// A group over one transform (node 1), or over a second group when there is no wheel.
std::string Model(bool wheel)
{
    THieWriteDesc desc;
    Mat34 identity;
    identity.SetIdentity();
    desc.matrices = {THieWriteDesc::Matrix{identity, ""}};
    desc.nodes = {THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1},
                  THieWriteDesc::Node{wheel ? uint32_t(HNODE_TRANSFORM) : uint32_t(HNODE_GROUP), 0, -1, -1}};
    return hie_WriteDescriptor(desc);
}

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        auto* render = new RecordingRender();
        render->Initialize(64, 48, 32);
        hie_SetRender(render);
        assets.Put("fuzz_cockpit.hie", Model(true));
        assets.Put(COCKPIT_STANDALONE_WHEEL, Model(true));
        assets.Put("fuzz_nowheel.hie", Model(false));
        return true;
    }();
    (void)s_bReady;
    std::string text, defines;
    fuzz::SplitTwo(data, size, text, defines);
    assets.Put("fuzz_car.txt", text);
    assets.Put("fuzz.h", defines);

    // The game camera the cockpit enters; made last, it is TCamera::s_pGameCamera.
    TCamera camera;
    camera.m_fNearClip = 3.5f;
    fuzz::Refusable([&] {
        TCarCockpit cockpit("fuzz_car.txt", nullptr);
        if (cockpit.m_DriverNode != -1)
            fuzz::Broken("a driver node outside the car was kept");
        if (cockpit.m_pModel && !cockpit.m_pModel->IsTransformNode(COCKPIT_WHEEL_NODE))
            fuzz::Broken("a model without a steering wheel was kept");
        if (!Finite(cockpit.m_EyePosition) || !Finite(cockpit.m_LookAt) || !Finite(cockpit.m_ModelOffset))
            fuzz::Broken("a placement that is not finite");
        cockpit.Enter();
        if (camera.m_fNearClip != COCKPIT_NEAR_CLIP)
            fuzz::Broken("entering did not set the cockpit's near clip");
        cockpit.Leave();
        if (camera.m_fNearClip != 3.5f)
            fuzz::Broken("leaving did not restore the near clip");
    });
    return 0;
}
