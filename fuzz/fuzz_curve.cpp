// Tabulated curves: whatever loads evaluates anywhere without fault.
#include <cmath>

#include "fuzz/FuzzCommon.h"
#include "library/math/Math_Function.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Refusable([&] {
        Math_Function f;
        f.LoadFromMemory(data, int32_t(size), "fuzz.fn");
        // NaN fails every ordered comparison, so a range test that copes with 1e30 and INFINITY
        // may still let NaN through to the lookup.
        for (const float x : {-1e30f, -1.0f, 0.0f, 0.5f, 1.0f, 100.0f, 1e30f, INFINITY, NAN})
            f.Evaluate(x);
    });
    return 0;
}
