// Occluder files: whatever loads updates for a view and answers sphere tests.
#include "fuzz/FuzzCommon.h"
#include "library/render/TOccluderSet.h"
#include "tests/common/RecordingRender.h"

// Builds an occluder set from the input and queries it once each way; the answers are dropped, so
// this catches crashes, not wrong results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first input and kept, so later inputs share one renderer.
    static RecordingRender* s_pRender = [] {
        auto* render = new RecordingRender();
        render->Initialize(64, 48, 32);
        return render;
    }();
    fuzz::Refusable([&] {
        TOccluderSet set(*s_pRender, TBuffer(data, int32_t(size)), "fuzz.occ");
        set.UpdateForView();
        set.SphereHiddenWorld(Vec3{0.0f, 0.0f, -20.0f}, 1.0f);
        set.SphereHiddenObject(Vec3{0.0f, 0.0f, 5.0f}, 100.0f);
    });
    return 0;
}
