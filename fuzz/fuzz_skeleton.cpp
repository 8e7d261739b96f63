// Animation sets: the set's descriptor text, then after a "----" line the skeleton file "fuzz.skl" it
// may name, then after another the shape asset "fuzz.shp" of its body. A set that loads has a bone
// count the bone buffers hold and a clip, its own or the default, for every type.
#include "fuzz/FuzzAnim.h"
#include "fuzz/FuzzCommon.h"
#include "library/anim/TAnimSet.h"
#include "library/foundation/TLex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text, rest, skeleton, shape;
    fuzz::SplitTwo(data, size, text, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), skeleton, shape);
    fuzz::Assets& assets = fuzz::Assets::Get();
    fuzz::PutClipAndBody(assets);
    assets.Put("fuzz.skl", skeleton);
    assets.Put("fuzz.shp", shape);
    fuzz::Refusable([&] {
        const TBuffer buffer(text.data(), int32_t(text.size()));
        TLex lex(buffer);
        const TAnimSet set(lex, "fuzz.txt", g_AnimTypeNames, ANIM_TYPE_COUNT);
        if (set.GetBoneCount() < 1 || set.GetBoneCount() > ANIM_MAX_BONES)
            fuzz::Broken("a set loaded with more bones than the buffers hold");
        for (int32_t type = 0; type < ANIM_TYPE_COUNT; ++type)
            if (!set.PickRandom(type))
                fuzz::Broken("a type without a clip");
    });
    return 0;
}
