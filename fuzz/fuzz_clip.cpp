// Animation clip files: whatever loads samples at any time without reading past its frames.
#include <cmath>

#include "fuzz/FuzzCommon.h"
#include "library/anim/TAnimSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz.anm", data, size);
    fuzz::Refusable([&] {
        const TAnimClip clip("Walk", "fuzz.anm", 1.0f, 0.0f);
        // The negated comparison also catches a NaN length, for which every comparison is false;
        // infinity passes it and needs the isfinite test.
        if (clip.BoneCount() < 1 || clip.BoneCount() > ANIM_MAX_BONES || clip.FrameCount() < 1 ||
            !(clip.GetLength() > 0.0f) || !std::isfinite(clip.GetLength()))
            fuzz::Broken("a clip loaded with bones the buffers cannot hold or without a length");
        Mat44 out[ANIM_MAX_BONES] = {};
        const float length = clip.GetLength();
        // Covers times before the start, at both ends, inside, past the end and not finite. A clip
        // of length 2 is sampled at 0.74 and 4, among others.
        for (const float t : {-1.0f, 0.0f, 0.37f * length, length, 2.0f * length, 1e30f, INFINITY, NAN})
            clip.Sample(t, out);
    });
    return 0;
}
