// Hierarchy descriptors and their animators. The input is the descriptor, then after a "----" line the
// text that its matrices may name as "fuzz.anim" (also offered as the line set "fuzz.lin"). Whatever
// loads is animated, measured and drawn: every walk must end, however the nodes are linked.
#include <memory>

#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"
#include "library/scene/THierarchy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RecordingRender* const render = fuzz::HierarchyRender();
    std::string descriptor, animator;
    fuzz::SplitTwo(data, size, descriptor, animator);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz.anim", animator);
    assets.Put("fuzz.lin", animator);
    fuzz::Refusable([&] {
        const TBuffer text(descriptor.data(), int32_t(descriptor.size()));
        THierarchy h(text);
        for (const float dt : {0.04f, -0.5f, 1e30f, 0.04f})
            h.Animate(dt, 1.0f);
        h.GetRadius(0);
        g_pRender = render;
        h.Draw(0, VIS_INSIDE);
        g_pRender = nullptr;
        if (h.m_iNodeCount > 0)
        {
            THierarchy copy(h);
            copy.Animate(0.04f, 1.0f);
        }
    });
    return 0;
}
