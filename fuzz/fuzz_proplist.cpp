// Prop lists over two fixed descriptions, "keyed.txt" and "rider.txt". A list that loads is stepped,
// searched and cast against, and leaves the moving-prop list empty when it goes.
#include "fuzz/FuzzProps.h"
#include "library/props/AnimatedPropList.h"

// Builds a prop list from the input over descriptions written once per process, runs its per-frame
// calls and queries, then checks that destroying it emptied the moving-prop list, which outlives
// each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        fuzz::PutPropAssets(assets);
        assets.Put("keyed.txt", "\"prop.hie\" \"floor_col.txt\" \"\" 2\n1.0 0.0 1.0 0.0 0.0 1.0 0.0 45.0\n"
                                "1.0 0.0 -1.0 0.0 0.0 1.0 0.0 -45.0\n");
        assets.Put("rider.txt", "\"prop.hie\" \"floor_col.txt\" \"line.hie\" \"\" 10.0 pingpong 1.0\n");
        return true;
    }();
    (void)s_bReady;
    assets.Put("fuzz_props.txt", data, size);
    fuzz::Refusable([] {
        TAnimatedPropList list("fuzz_props.txt");
        for (int i = 0; i < 3; ++i)
            list.Update(0.04f);
        list.UpdateSounds();
        list.Interpolate(0.04f, 0.5f);
        list.FindByName(TString("rider.txt"));
        TCollisionHit hit{};
        // A vertical segment from y 5 down to y -5.
        list.LineTest(&hit, Vec3{2.0f, 5.0f, 1.0f}, Vec3{2.0f, -5.0f, 1.0f}, false, false);
        // Written as a negated range so that a NaN fraction fails as well.
        if (!(hit.m_fraction >= 0.0f && hit.m_fraction <= 1.0f))
            fuzz::Broken("a segment test's fraction is outside 0..1");
        if (list.GetCollidablePropCount() != list.GetCount())
            fuzz::Broken("the moving-prop list does not hold the list's props");
    });
    // The list died with the lambda's scope, so this also covers a load refused partway; a
    // leftover prop would carry into the next input.
    if (AnimatedProp::GetMovingList().Count() != 0)
        fuzz::Broken("props were left in the moving-prop list");
    return 0;
}
