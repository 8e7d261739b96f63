#pragma once
// What the animation set fuzz targets share: the clip "fuzz.anm" and the body "fuzz_body.txt" over
// the shape "fuzz.shp" that their sets' descriptors name.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "library/foundation/ByteOrder.h"

namespace fuzz
{
// A clip of one frame of one bone.
inline std::vector<uint8_t> OneFrameClip()
{
    std::vector<uint8_t> out;
    le_PutI32(out, 1);
    le_PutF32(out, 10.0f);
    le_PutI32(out, 1);
    for (int i = 0; i < 16; ++i)
        le_PutF32(out, i % 5 == 0 ? 1.0f : 0.0f);
    return out;
}

inline void PutClipAndBody(Assets& assets)
{
    static const std::vector<uint8_t> s_Clip = OneFrameClip();
    assets.Put("fuzz.anm", s_Clip.data(), s_Clip.size());
    assets.Put("fuzz_body.txt", "\"fuzz.shp\"\n1.0\n0.5 0.5 0.5\n0.0\n0.0 0.0 0.0\n");
}
}  // namespace fuzz
