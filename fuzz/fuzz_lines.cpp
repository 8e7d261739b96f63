// Line sets: ".lins" records one after another, and the text form.
#include "fuzz/FuzzCommon.h"
#include "library/math/SplineLinear.h"

// Feeds the same bytes to both loaders, first as binary records read back to back, then as a text
// asset.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Refusable([&] {
        const uint8_t* at = data;
        const uint8_t* const end = data + size;
        for (int i = 0; i < 16 && at < end; ++i)
        {
            SplineLinear line;
            const uint8_t* next = line.LoadFromMemory(at, end, "fuzz.lins");
            // Each record must use at least one byte, so the walk moves on; stopping exactly at
            // the end is allowed.
            if (next <= at || next > end)
                fuzz::Broken("a record read outside its bytes");
            // The slack covers rounding: a radius of 100 lets a point lie up to about 100.011 from
            // the centre.
            for (int32_t p = 0; p < line.m_iCount; ++p)
                if ((line.m_pPoints[p] - line.m_Centre).Length() > line.m_fRadius * 1.0001f + 1e-3f)
                    fuzz::Broken("a point outside the line set's sphere");
            at = next;
        }
    });
    fuzz::Assets::Get().Put("fuzz.lin", data, size);
    fuzz::Refusable([&] {
        SplineLinear line;
        line.LoadFromAsset("fuzz.lin");
    });
    return 0;
}
