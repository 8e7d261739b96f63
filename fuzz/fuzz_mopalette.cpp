// The movable objects' palette and a placement file, split at the first "----" line, over the demo's
// models. What loads is stepped, updated and drawn without a renderer; whatever the texts held, no
// object may outnumber the records, every body and joint list must go with the manager, and no
// object may stand at a position or orientation that is not a number.
#include <cmath>
#include <string>

#include "ai/MovableObjectManager.h"
#include "fuzz/FuzzCommon.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "tools/demogen/DemoObjects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        for (const TDemoFile& f : demo_BuildObjectFiles())
        {
            const size_t slash = f.path.find_last_of('/');
            assets.Put(f.path.substr(slash + 1), f.bytes.data(), f.bytes.size());
        }
        TDynamics::Init(nullptr, 0.0f);
        return true;
    }();
    (void)s_bReady;
    std::string palette, placements;
    fuzz::SplitTwo(data, size, palette, placements);
    assets.Put(DEMO_OBJECT_PALETTE, palette);
    assets.Put("fuzz_objects.txt", placements);
    size_t records = 0;
    for (const char c : placements)
        records += c == '"';
    const int32_t bodies = TRigidBody::GetLiveCount();
    fuzz::Refusable([&] {
        MovableObjectManager manager("fuzz_objects.txt", "fuzz_saved.txt", 1, "");
        if (size_t(manager.NumObjects()) > records / 2)
            fuzz::Broken("more objects than placement records");
        for (int i = 0; i < 3; ++i)
        {
            manager.StepPhysics(0.04f);
            manager.Update(0.04f, 0.5f);
        }
        manager.Draw();
        for (void* item : manager.Objects())
        {
            const Pose& pose = static_cast<MovableObject*>(item)->m_pBody->m_pose;
            if (!std::isfinite(pose.pos.x + pose.pos.y + pose.pos.z) ||
                !std::isfinite(pose.q.x + pose.q.y + pose.q.z + pose.q.w))
                fuzz::Broken("an object stands at a pose that is not a number");
        }
    });
    if (TRigidBody::GetLiveCount() != bodies)
        fuzz::Broken("bodies outlived their manager");
    if (TArticulatedBody::ArticulatedBodyList.Count() != 0)
        fuzz::Broken("joint lists outlived their manager");
    if (MovableObjectManager::s_pInstance)
        fuzz::Broken("the manager's instance outlived it");
    return 0;
}
