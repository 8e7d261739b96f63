// Prop descriptions: the input is read both as a keyed prop's and as a spline prop's description,
// over a fixed model, floor and path. A prop that loads is stepped (FuzzProps.h).
#include "fuzz/FuzzProps.h"
#include "library/props/SplineProp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        fuzz::PutPropAssets(assets);
        return true;
    }();
    (void)s_bReady;
    assets.Put("fuzz_prop.txt", data, size);
    fuzz::Refusable([] {
        AnimatedProp prop("fuzz_prop.txt");
        if (prop.GetKeyCount() < 1)
            fuzz::Broken("a keyed prop loaded without keys");
        for (int32_t i = 0; i < prop.GetKeyCount(); ++i)
            if (!(prop.GetKey(i).duration > 0.0f))
                fuzz::Broken("a key's duration is not positive");
        fuzz::StepProp(prop);
    });
    fuzz::Refusable([] {
        SplineProp prop("fuzz_prop.txt");
        if (!std::isfinite(prop.m_fRate))
            fuzz::Broken("a spline prop's rate is not finite");
        fuzz::StepProp(prop);
    });
    return 0;
}
