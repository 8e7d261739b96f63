// Light files through the asset manager.
#include "fuzz/FuzzCommon.h"
#include "library/render/TLightSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets::Get().Put("fuzz.lit", data, size);
    fuzz::Refusable([&] {
        TLightSet set;
        set.Load("fuzz.lit");
    });
    return 0;
}
